// The chip updater's write progress as the updater that started it reads it: when the variable
// kChipProgressVariable is set in its environment, the chip updater writes one line to its
// standard output at each change of the percent written, and one line at the end of each write
// that says whether the chip was written.
#pragma once

#include <string>

namespace pyx {

inline constexpr const char* kChipProgressVariable = "PYX_CHIP_PROGRESS";

// The line for percent (0 to 100).
std::string ChipProgressLine(int percent);

// The percent a line carries, or -1 when it is no progress line.
int ChipProgressOf(const std::string& line);

// The line at the end of a write: the chip written whole, or the write failed.
std::string ChipOutcomeLine(bool written);

// What an end line says: 1 written, 0 failed, -1 no end line.
int ChipOutcomeOf(const std::string& line);

} // namespace pyx
