#include "Decimal.h"

#include <algorithm>
#include <charconv>

namespace pyx {

std::optional<long long> ParseDecimal(std::string_view text, long long min, long long max) {
    if (text.empty() ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    long long v = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || end != text.data() + text.size() || v < min || v > max)
        return std::nullopt;
    return v;
}

} // namespace pyx
