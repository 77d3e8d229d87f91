// The checks a firmware file passes before a build carries it: the control firmware (Motorola
// S-record) must load as the updater loads it, hold the two modules the two update modes write and
// carry its version text where the R/W's application reads it; the chip firmware (Intel HEX) must
// load as the chip updater loads it, fit the chip's memory and carry its version text; and the two
// versions must agree in their first four characters, or every update with them ends NG.
// Every failure says what is wrong and where (the line of the file, or the address).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace pyx::fwtool {

struct ControlFacts {
    std::string version;     // the 9 characters the R/W reports as its ROM version
    std::uint16_t crc = 0;   // the image CRC the updater compares after writing
    std::size_t dataBytes = 0;
    std::size_t blocksNormal = 0, blocksRewrite = 0;
};

struct ChipFacts {
    std::string version;     // the 9 characters the R/W reports as its CHIP version
    std::uint16_t crc = 0;   // CRC-16/X-25 of the chip memory the file fills
    std::size_t dataBytes = 0;
};

// The version characters after a product marker at markerAddress, or empty when the marker is not
// there or the characters are not printable.
std::string versionAfterMarker(const std::function<std::uint8_t(std::uint32_t)>& byteAt,
                               std::uint32_t markerAddress, const char* marker);

// Checks an S-record text as the control firmware; false with the reason in error.
bool checkControlFirmware(std::string_view text, ControlFacts& facts, std::string& error);
// Checks an Intel HEX text as the chip firmware; false with the reason in error.
bool checkChipFirmware(std::string_view text, ChipFacts& facts, std::string& error);
// The verdict after an update compares the first four characters of both versions.
bool checkVersionsAgree(const ControlFacts& control, const ChipFacts& chip, std::string& error);

// "key: value" lines of what a build carries: rom_version, rom_crc, chip_version, chip_crc.
std::string carriedText(const ControlFacts& control, const ChipFacts& chip);

} // namespace pyx::fwtool
