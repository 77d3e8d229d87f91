#include "Frequency.h"

#include <cmath>
#include <limits>

namespace pyx {

std::int64_t FrequencyHundredths(float freqMHz) {
    if (std::isnan(freqMHz)) return 0;
    // A float has 24 significant bits and 100 has 5, so the product is exact in a double: the
    // truncation sees the held value itself, not a product rounded back to single precision.
    const double product = std::trunc(double(freqMHz) * 100.0);
    constexpr double kLimit = 9223372036854775808.0; // 2^63
    if (product >= kLimit) return std::numeric_limits<std::int64_t>::max();
    if (product < -kLimit) return std::numeric_limits<std::int64_t>::min();
    return std::int64_t(product);
}

} // namespace pyx
