// The memory a firmware image fills in the R/W: the flash contents of a control firmware (from
// FFFC0000h on) and the chip memory of a chip firmware (0000h-F577h), FFh where the image has no
// data; and those of the firmware pairs the build generates.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pyx {
class ChipImage;
}

namespace pyx::sim {

// Flash contents of a control firmware file, as the updater loads it.
bool loadControlFirmware(const std::string& path, std::vector<std::uint8_t>& flash,
                         std::string& error);
// Chip memory of a chip firmware file.
bool loadChipFirmware(const std::string& path, std::vector<std::uint8_t>& chip,
                      std::string& error);

// Flash contents and chip memory of the generated current pair (control.mot, chip.hex), or of the
// older pair (control-old.mot, chip-old.hex) a factory-fresh R/W holds.
const std::vector<std::uint8_t>& generatedFlash(bool older);
const std::vector<std::uint8_t>& generatedChip(bool older);

} // namespace pyx::sim
