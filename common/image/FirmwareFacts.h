// Facts of the R/W's firmware that the programs, the simulated R/W and the tools share: where
// each firmware image carries its version text, and the versions of the two pairs the build
// generates (the current pair, carried unless the build is given the maker's files, and the older
// pair a factory-fresh simulated R/W holds).
#pragma once

#include <cstddef>
#include <cstdint>

namespace pyx::firmware {

// Version texts, 9 characters each. A chip version starts with the same four characters as the
// matching ROM version; the older pair differs from the current one within those four.
inline constexpr char kNewRomVersion[] = "V2.40R101";
inline constexpr char kNewChipVersion[] = "V2.40C101";
inline constexpr char kOldRomVersion[] = "V2.31R097";
inline constexpr char kOldChipVersion[] = "V2.31C097";
inline constexpr std::size_t kVersionLength = 9;

// Control firmware: a product block in the main module, a 32-character marker followed by the 9
// version characters at kRomVersionAddress.
inline constexpr std::uint32_t kRomInfoAddress = 0xFFFFBF00u;
inline constexpr char kRomInfoMarker[] = "PYX-RW CONTROL  FIRMWARE VERSION";
inline constexpr std::uint32_t kRomVersionAddress = kRomInfoAddress + 32;

// Chip firmware: the chip memory it fills, 0000h-F577h, holds a 16-character marker, then the
// version.
inline constexpr std::uint32_t kChipDataBytes = 0xF578;
inline constexpr std::uint32_t kChipInfoAddress = 0x00F0u;
inline constexpr char kChipInfoMarker[] = "PYX-RW CHIP FW  ";
inline constexpr std::uint32_t kChipVersionAddress = kChipInfoAddress + 16;

// The control firmware's two modules: the top 16 KiB with the boot code and vectors, then the
// main module below it.
inline constexpr std::uint32_t kTopModuleStart = 0xFFFFC000u;
inline constexpr std::uint32_t kMainModuleStart = 0xFFFC0000u;

} // namespace pyx::firmware
