// The commands of pyx-fwtool, writing to the given streams and returning the exit code.
#pragma once

#include <ostream>
#include <string>

namespace pyx::fwtool {

// info FILE: loads a .mot or .hex file as the programs would (RX231, 256 KiB) and prints one
// "key: value" a line; an Intel HEX file whose data lie in 0000h-FFFFh is described as a chip
// image instead. A file that does not load gives exit code 1 and the reason on err.
int info(const std::string& path, std::ostream& out, std::ostream& err);

// check CONTROL.mot CHIP.hex: checks the pair as a build that carries them does (FirmwareCheck.h);
// prints what carriedText() gives, or the fault with its file and place on err and exit code 1.
int check(const std::string& controlPath, const std::string& chipPath, std::ostream& out,
          std::ostream& err);

// carry CONTROL.mot CHIP.hex DIR: the check, then DIR/control.mot, DIR/chip.hex (the files as
// they are) and DIR/carried.txt (what carriedText() gives); one line per firmware on out with its
// version and CRC. A file already the same is not touched.
int carry(const std::string& controlPath, const std::string& chipPath, const std::string& dir,
          std::ostream& out, std::ostream& err);

// payloads DIR: writes control.mot, chip.hex, control-old.mot and chip-old.hex.
int payloads(const std::string& dir, std::ostream& out, std::ostream& err);

} // namespace pyx::fwtool
