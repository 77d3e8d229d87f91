// The brake of a fleet update: the canary runs first and alone, and a failure limit stops new
// starts; runs are started and ended in the orders an update can meet.
#include "RolloutBrake.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using pyx::fleet::BrakeSettings;
using pyx::fleet::RolloutBrake;
using Go = RolloutBrake::Go;

// Drives a brake through a script: "s" starts a run while next() says Start (and checks it
// does), "+" / "-" end the oldest running run OK / not OK; the letters after each step are what
// next() says then: S start, W wait, X stop.
std::string drive(BrakeSettings settings, std::size_t toRun, const std::string& script) {
    RolloutBrake b(settings, toRun);
    std::vector<int> running;
    std::string seen;
    auto say = [&] {
        const Go g = b.next();
        seen += g == Go::Start ? 'S' : g == Go::Wait ? 'W' : 'X';
    };
    for (char c : script) {
        if (c == 's') {
            if (b.next() != Go::Start) return seen + "!";
            running.push_back(b.started());
        } else {
            b.ended(running.front(), c == '+');
            running.erase(running.begin());
        }
        say();
    }
    return seen;
}

TEST(RolloutBrake, CanaryRunsAloneAndStopsTheRestWhenItFails) {
    BrakeSettings canary2;
    canary2.canary = 2;
    // Two canaries start; a third waits until both have ended; both OK: on with the rest.
    EXPECT_EQ(drive(canary2, 5, "ss++ss"), "SWWSSS");
    // One of the two ends NG: nothing else starts, however the other one ends.
    EXPECT_EQ(drive(canary2, 5, "ss-+"), "SWWX");
    EXPECT_EQ(drive(canary2, 5, "ss+-"), "SWWX");
    // A later failure is not the canary's.
    EXPECT_EQ(drive(canary2, 5, "ss++s-"), "SWWSSS");
    // A canary larger than the fleet is the whole fleet.
    canary2.canary = 10;
    EXPECT_EQ(drive(canary2, 2, "ss++"), "SWWS");
}

TEST(RolloutBrake, FailureLimitByCountOrShare) {
    BrakeSettings two;
    two.maxFail = 2;
    EXPECT_EQ(drive(two, 10, "sss-+-"), "SSSSSX");
    EXPECT_EQ(drive(two, 10, "ss-+ss+"), "SSSSSSS");
    // 10% of 30 is 3; 10% of 5 rounds up to one; 0% stops at the first run not OK.
    BrakeSettings share;
    share.maxFailPercent = 10;
    EXPECT_EQ(drive(share, 30, "ssss---"), "SSSSSSX");
    EXPECT_EQ(drive(share, 5, "ss+-"), "SSSX");
    share.maxFailPercent = 0;
    EXPECT_EQ(drive(share, 100, "s+s-"), "SSSX");
    share.maxFailPercent = 100;
    EXPECT_EQ(drive(share, 2, "ss-"), "SSS");
    // Both given: the smaller count stops.
    share.maxFailPercent = 50;
    share.maxFail = 1;
    EXPECT_EQ(drive(share, 10, "s-"), "SX");

    RolloutBrake b(two, 10);
    b.ended(b.started(), false);
    b.ended(b.started(), false);
    EXPECT_EQ(b.why(), "2 of 2 runs ended not OK (--max-fail 2)");
    BrakeSettings none;
    EXPECT_EQ(drive(none, 3, "s-s-s-"), "SSSSSS");
}

TEST(RolloutBrake, MaxFailValues) {
    struct Case {
        const char* text;
        bool ok;
        int count, percent;
    } const cases[] = {{"3", true, 3, -1},   {"0%", true, 0, 0},     {"100%", true, 0, 100},
                       {"25%", true, 0, 25}, {"0", false, 0, -1},    {"101%", false, 0, -1},
                       {"%", false, 0, -1},  {"3 %", false, 0, -1},  {"x", false, 0, -1},
                       {"", false, 0, -1},   {"99999999999", false, 0, -1}};
    for (const Case& c : cases) {
        BrakeSettings s;
        EXPECT_EQ(pyx::fleet::parseMaxFail(c.text, s), c.ok) << c.text;
        EXPECT_EQ(s.maxFail, c.count) << c.text;
        EXPECT_EQ(s.maxFailPercent, c.percent) << c.text;
    }
}

} // namespace
