// The frequency field in hundredths of a MHz: the held single-precision value times 100, exactly,
// truncated.
#include "Frequency.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace {

using pyx::FrequencyHundredths;

// The float a decimal text such as "12.29" is held as.
float heldValue(int hundredths) {
    char text[16];
    std::snprintf(text, sizeof text, "%d.%02d", hundredths / 100, hundredths % 100);
    return std::strtof(text, nullptr);
}

// The same definition worked out on integers only: a positive float is M × 2^(e - 24) with a
// 24-bit integer M, so freq × 100 truncated is (M × 100) shifted right by 24 - e.
long long byIntegers(float v) {
    int e = 0;
    const double m = std::frexp(double(v), &e);
    const auto M = static_cast<unsigned long long>(std::ldexp(m, 24));
    const int shift = 24 - e;
    return shift > 0 ? static_cast<long long>((M * 100ULL) >> shift)
                     : static_cast<long long>((M * 100ULL) << -shift);
}

TEST(Frequency, HeldValueTimesHundredIsTruncatedExactly) {
    const struct {
        float freq;
        std::int64_t field;
    } cases[] = {
        {heldValue(1356), 1356},
        {heldValue(1229), 1228},
        {heldValue(983), 982},
        {heldValue(1474), 1473},
        {heldValue(1966), 1965},
        {heldValue(1250), 1250},
        {heldValue(100), 100},
        {heldValue(5000), 5000},
        {1356 / 100.0f, 1356},
        {0.0f, 0},
        {0.009f, 0},
        {-12.29f, -1228},
    };
    for (const auto& c : cases) EXPECT_EQ(FrequencyHundredths(c.freq), c.field) << c.freq;
    EXPECT_EQ(FrequencyHundredths(std::numeric_limits<float>::quiet_NaN()), 0);
    EXPECT_EQ(FrequencyHundredths(std::numeric_limits<float>::infinity()),
              std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(FrequencyHundredths(-std::numeric_limits<float>::max()),
              std::numeric_limits<std::int64_t>::min());
}

TEST(Frequency, SweepOneToFiftyMegahertzAgreesWithIntegerArithmetic) {
    int belowDecimal = 0;
    for (int h = 100; h <= 5000; ++h) {
        const float v = heldValue(h);
        ASSERT_EQ(FrequencyHundredths(v), byIntegers(v)) << h;
        // Truncation may only lose the hundredth that the float rounding took away.
        ASSERT_TRUE(FrequencyHundredths(v) == h || FrequencyHundredths(v) == h - 1) << h;
        belowDecimal += FrequencyHundredths(v) != h;
    }
    // The values held just below their decimal text are there to be caught.
    EXPECT_GT(belowDecimal, 0);
}

} // namespace
