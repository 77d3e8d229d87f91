// The main window's run state: one run at a time, and close requests of the user refused while a
// run goes on, the program's own always carried out.
#include "RunState.h"

#include <gtest/gtest.h>

namespace {

using pyx::updater::CloseOrigin;
using pyx::updater::RunState;

TEST(RunState, OneRunAtATimeAndNoClosingByTheUserMeanwhile) {
    RunState s;
    EXPECT_TRUE(s.mayClose(CloseOrigin::User));
    EXPECT_TRUE(s.mayClose(CloseOrigin::Program));
    {
        const RunState::Scope run(s);
        ASSERT_TRUE(run.active());
        EXPECT_TRUE(s.running());
        EXPECT_FALSE(s.mayClose(CloseOrigin::User));
        EXPECT_TRUE(s.mayClose(CloseOrigin::Program)); // a cancelled TCP/IP dialog ends the program
        {
            const RunState::Scope inner(s); // a second command inside the first one's wait
            EXPECT_FALSE(inner.active());
        }
        EXPECT_TRUE(s.running()); // the refused one did not end the run
        EXPECT_FALSE(s.mayClose(CloseOrigin::User));
    }
    EXPECT_FALSE(s.running());
    EXPECT_TRUE(s.mayClose(CloseOrigin::User));
}

} // namespace
