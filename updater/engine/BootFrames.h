// The frames the engine sends: boot-mode commands and the R/W's command frames.
#pragma once

#include "platform/Platform.h"

#include <cstdint>
#include <string>

namespace pyx {

// Command with data: code, size n, n data bytes, SUM.
Bytes BootFrame(std::uint8_t code, const Bytes& data);
// Programming command: 50h, address (big-endian), the 256 data bytes, SUM.
Bytes ProgramFrame(std::uint32_t address, const std::uint8_t* data256);
// The end form of the programming command: 50h FFh FFh FFh FFh SUM.
Bytes ProgramEndFrame();
// Appends value big-endian in count bytes.
void PutBigEndian(Bytes& b, std::uint32_t value, int count);

// The R/W's command frame: STX 02h, station 00h, command letter, length, data, ETX 03h, SUM
// (8-bit sum from STX through ETX), CR 0Dh.
Bytes RwFrame(std::uint8_t command, const Bytes& data);

} // namespace pyx
