#include "log/ChipLog.h"
#include "log/UpdaterLog.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using pyx::ChipLog;
using pyx::MemoRecorder;
using pyx::UpdaterLog;

TEST(UpdaterLog, WritesForcedOrDebugLinesOnly) {
    MemoRecorder memo;
    UpdaterLog log(memo);
    log.log("hidden", false);
    log.log("shown", true);
    log.setDebugDisplay(true);
    log.log("debug", false);
    EXPECT_EQ(memo.lines(), (std::vector<std::string>{"shown", "debug"}));
}

TEST(UpdaterLog, ClearsWhenAddingToAFullMemoNotWhenReachingIt) {
    MemoRecorder memo;
    UpdaterLog log(memo);
    for (int i = 0; i < 1000; ++i) log.log("line " + std::to_string(i), true);
    EXPECT_EQ(memo.lineCount(), 1000);
    EXPECT_EQ(memo.clears(), 0);
    log.log("unforced while the memo is full", false); // not written, so no clearing either
    EXPECT_EQ(memo.clears(), 0);
    log.log("line 1000", true);
    EXPECT_EQ(memo.clears(), 1);
    EXPECT_EQ(memo.lines(), (std::vector<std::string>{"line 1000"}));
}

TEST(ChipLog, SplitsAtLineFeedsKeepingCarriageReturns) {
    struct Case {
        std::string text;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"one", {"one"}},       {"", {""}}, {"a\r\nb", {"a\r", "b"}}, {"a\n", {"a", ""}},
        {"\n\n", {"", "", ""}},
    };
    for (const Case& c : cases) {
        MemoRecorder memo;
        ChipLog log(memo);
        log.log(c.text);
        EXPECT_EQ(memo.lines(), c.lines) << c.text;
    }
}

TEST(ChipLog, ClearsAFullMemoBeforeTheNextText) {
    MemoRecorder memo;
    ChipLog log(memo);
    for (int i = 0; i < 249; ++i) log.log("x");
    log.log("two\nlines"); // 249 lines: no clearing yet, now 251
    EXPECT_EQ(memo.lineCount(), 251);
    EXPECT_EQ(memo.clears(), 0);
    log.log("next");
    EXPECT_EQ(memo.clears(), 1);
    EXPECT_EQ(memo.lines(), (std::vector<std::string>{"next"}));
}

} // namespace
