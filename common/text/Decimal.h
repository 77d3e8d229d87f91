// Whole numbers typed on a command line or in a fault list: decimal digits only (no sign, no
// blank), within the range the caller allows.
#pragma once

#include <optional>
#include <string_view>

namespace pyx {

// The value of `text` when it is one or more decimal digits and lies in [min, max]; nothing
// otherwise (also when it does not fit a long long).
std::optional<long long> ParseDecimal(std::string_view text, long long min, long long max);

} // namespace pyx
