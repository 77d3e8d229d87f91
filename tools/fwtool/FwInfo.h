// The commands of pyx-fwtool, writing to the given streams and returning the exit code.
#pragma once

#include <ostream>
#include <string>

namespace pyx::fwtool {

// info FILE: loads a .mot or .hex file as the programs would (RX231, 256 KiB) and prints one
// "key: value" a line; an Intel HEX file whose data lie in 0000h-FFFFh is described as a chip
// image instead. A file that does not load gives exit code 1 and the reason on err.
int info(const std::string& path, std::ostream& out, std::ostream& err);

// payloads DIR: writes control.mot, chip.hex, control-old.mot and chip-old.hex.
int payloads(const std::string& dir, std::ostream& out, std::ostream& err);

} // namespace pyx::fwtool
