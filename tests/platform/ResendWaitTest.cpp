// The wait past a reply time while what was sent has not reached the peer, in virtual time.
#include "platform/ResendWait.h"
#include "platform/VirtualWorld.h"

#include <gtest/gtest.h>

namespace {

// The wait goes on while something is pending and ends as soon as the reply is complete; it
// ends at once when nothing is pending, and at the grace's end when the peer never takes it.
TEST(ResendWait, GoesOnWhileSentBytesArePendingAndNoLonger) {
    struct Case {
        const char* what;
        std::uint32_t pendingForMs; // how long the peer has not acknowledged (from the time-out)
        std::uint32_t replyAfterMs; // when the reply is complete (from the time-out); 0: never
        bool result;
        std::uint32_t endsNear; // ms after the time-out
    } cases[] = {
        {"nothing pending", 0, 500, false, 0},
        {"acknowledged with the reply", 1500, 1500, true, 1500},
        {"acknowledged, no reply behind it", 700, 0, false, 700},
        {"never acknowledged", 60000, 0, false, pyx::kResendGraceMs},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        pyx::VirtualWorld world{1};
        pyx::VirtualNode& node = world.createNode("pc", "192.168.0.10");
        pyx::Stopwatch watch(node);
        const std::uint32_t t = 4000;
        watch.start();
        node.sleep(t); // the reply time is up
        const std::uint32_t timedOut = node.tick();
        auto since = [&] { return node.tick() - timedOut; };
        const bool r = pyx::WaitOutResends(
            node, watch, t, [&] { return since() < c.pendingForMs; },
            [&] { return c.replyAfterMs && since() >= c.replyAfterMs; });
        EXPECT_EQ(r, c.result);
        EXPECT_GE(since(), c.endsNear);
        EXPECT_LE(since(), c.endsNear + pyx::kResendLookMs);
    }
}

} // namespace
