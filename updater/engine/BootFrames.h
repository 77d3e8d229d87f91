// The boot-mode frames the engine sends (the R/W's command frames: rwframe/RwCommandFrame.h).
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

} // namespace pyx
