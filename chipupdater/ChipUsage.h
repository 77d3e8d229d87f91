// What PYXCHIPFWUpdateLAN --help prints (also the text its manual page is made from), and the
// arguments that ask for it or for the version, answered before anything needs a display.
#pragma once

#include <string>
#include <vector>

namespace pyx::chip {

const char* ChipUsage();

enum class ChipInfoRequest { None, Help, Version };
// "--help" or "-h" anywhere among the arguments asks for the usage, "--version" for the version.
ChipInfoRequest ChipInfoRequested(const std::vector<std::string>& arguments);

} // namespace pyx::chip
