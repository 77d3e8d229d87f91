#include "text/Decimal.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

TEST(Decimal, DigitsWithinTheRangeOnly) {
    const struct {
        const char* text;
        long long min, max;
        std::optional<long long> value;
    } cases[] = {
        {"9004", 1, 65535, 9004},
        {"65535", 1, 65535, 65535},
        {"65536", 1, 65535, std::nullopt}, // past the range
        {"0", 1, 65535, std::nullopt},
        {"0", 0, 250, 0},
        {"00080", 1, 65535, 80}, // leading zeros are digits too
        {"", 1, 9, std::nullopt},
        {"+1", 1, 9, std::nullopt}, // no sign, no blank, nothing after the digits
        {"-1", -5, 9, std::nullopt},
        {" 1", 1, 9, std::nullopt},
        {"1 ", 1, 9, std::nullopt},
        {"1x", 1, 9, std::nullopt},
        {"0x10", 0, 99, std::nullopt},
        {"99999999999999999999", 1, 99, std::nullopt}, // more than a long long holds
    };
    for (const auto& c : cases) {
        EXPECT_EQ(pyx::ParseDecimal(c.text, c.min, c.max), c.value) << '"' << c.text << '"';
    }
}

} // namespace
