#include "platform/Stopwatch.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

using pyx::Stopwatch;

struct Case {
    std::uint32_t start, now, t;
    bool expired;
};

TEST(Stopwatch, ExpiryRuleWithAndWithoutWrap) {
    const Case cases[] = {
        {1000, 1000, 0, true},                   // zero time-out expires at once
        {1000, 1999, 1000, false},               // one short
        {1000, 2000, 1000, true},                // exactly at the limit
        {0xFFFFFF00u, 0xFFFFFFFFu, 1000, false}, // near the top, no wrap yet
        // The sum start + t passes 2^32: must not wrap into an early expiry.
        {0xFFFFFF00u, 0xFFFFFF10u, 1000, false},
        // Wrapped: now + (FFFFFFFFh - start) >= t.
        {0xFFFFFF00u, 0x000002E7u, 1000, false}, // 743 + 255 = 998
        {0xFFFFFF00u, 0x000002E8u, 1000, false}, // 744 + 255 = 999
        {0xFFFFFF00u, 0x000002E9u, 1000, true},  // 745 + 255 = 1000
        {0xFFFFFFFFu, 0u, 0, true},
        {0xFFFFFFFFu, 0u, 1, false}, // the rule counts one tick less across the wrap
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Stopwatch::expiredAt(c.start, c.now, c.t), c.expired)
            << std::hex << "start=" << c.start << " now=" << c.now << std::dec << " t=" << c.t;
    }
}

} // namespace
