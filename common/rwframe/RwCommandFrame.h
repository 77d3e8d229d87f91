// The R/W application's command frame, which the updater and the chip updater both send:
// STX 02h, station 00h, command letter, length, data, ETX 03h, SUM (8-bit sum from STX through
// ETX), CR 0Dh. Also the letters, the request data and the reply layouts the two programs use.
#pragma once

#include "platform/Platform.h"

#include <cstddef>
#include <cstdint>

namespace pyx::rw {

constexpr std::uint8_t kSTX = 0x02, kStation = 0x00, kETX = 0x03, kCR = 0x0D;

// Command letters.
constexpr std::uint8_t kCommandN = 'N'; // 4Eh: operation mode, program mode, restart, chip writes
constexpr std::uint8_t kCommandO = 'O'; // 4Fh: the ROM version, the chip's blocks
constexpr std::uint8_t kCommandU = 'U'; // 55h: the chip version, the chip's restart

// First data bytes of the requests.
constexpr std::uint8_t kVersionQuery = 0x90; // followed by 00h
constexpr std::uint8_t kProgModeTag = 0x9B;  // followed by the 9-character access code
constexpr std::uint8_t kRestartTag = 0x9D;

// Replies are read by position, from 0 at their STX.
constexpr std::size_t kResultByte = 2; // '0' when the request was taken
constexpr std::uint8_t kResultOk = '0';
constexpr std::size_t kVersionChars = 9;
struct VersionReply {
    std::size_t length; // bytes waited for
    std::size_t offset; // where the 9 version characters start
};
constexpr VersionReply kRomVersionReply{17, 5};
constexpr VersionReply kChipVersionReply{18, 6};

Bytes CommandFrame(std::uint8_t command, const Bytes& data);

} // namespace pyx::rw
