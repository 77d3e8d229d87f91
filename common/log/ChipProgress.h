// The chip updater's write progress as the updater that started it reads it: when the variable
// kChipProgressVariable is set in its environment, the chip updater writes one line to its
// standard output at each change of the percent written.
#pragma once

#include <string>

namespace pyx {

inline constexpr const char* kChipProgressVariable = "PYX_CHIP_PROGRESS";

// The line for percent (0 to 100).
std::string ChipProgressLine(int percent);

// The percent a line carries, or -1 when it is no progress line.
int ChipProgressOf(const std::string& line);

} // namespace pyx
