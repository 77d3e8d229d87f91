// The firmware files the build generates (pyx-payloadgen), embedded in what needs them without
// the generator: library pyxfirmware, whose source pyx-payloadgen writes at build time.
#pragma once

#include <span>
#include <string_view>

namespace pyx::firmware {

struct FirmwareText {
    const char* name;      // file name
    std::string_view text; // the whole file
};

// control.mot and chip.hex (kNewRomVersion, kNewChipVersion of FirmwareFacts.h), then
// control-old.mot and chip-old.hex (kOldRomVersion, kOldChipVersion).
std::span<const FirmwareText> generatedFirmwareFiles();
// The text of the file of that name among them; empty for any other name.
std::string_view generatedFirmware(std::string_view name);

} // namespace pyx::firmware
