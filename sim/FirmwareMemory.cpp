#include "FirmwareMemory.h"

#include "DeviceMemory.h"

#include "image/ChipImage.h"
#include "image/GeneratedFirmware.h"
#include "image/ProgramImage.h"

#include <string_view>

namespace pyx::sim {

namespace {

// The image of the R/W's ROM (RX231, 256 KiB), empty.
pyx::ProgramImage emptyRom() {
    pyx::ProgramImage image;
    image.SetTarget(5, 11);
    image.ClearImage();
    return image;
}

std::vector<std::uint8_t> chipMemory(const pyx::ChipImage& image) {
    std::vector<std::uint8_t> chip(DeviceMemory::kChipImageSize);
    for (std::size_t a = 0; a < chip.size(); ++a) chip[a] = image.byteAt(std::uint32_t(a));
    return chip;
}

std::vector<std::uint8_t> flashOf(std::string_view motText) {
    pyx::ProgramImage image = emptyRom();
    image.ParseSRecordText(motText);
    return image.bytes();
}

std::vector<std::uint8_t> chipOf(std::string_view hexText) {
    pyx::ChipImage image;
    image.load(hexText);
    return chipMemory(image);
}

} // namespace

bool loadControlFirmware(const std::string& path, std::vector<std::uint8_t>& flash,
                         std::string& error) {
    pyx::ProgramImage image = emptyRom();
    if (!image.LoadMotFile(path)) {
        error = path + ": " + image.LastError();
        return false;
    }
    flash = image.bytes();
    return true;
}

bool loadChipFirmware(const std::string& path, std::vector<std::uint8_t>& chip,
                      std::string& error) {
    pyx::ChipImage image;
    if (!image.loadFile(path) || !image.hasData()) {
        error = path + ": " + (image.error().empty() ? "no data" : image.error());
        return false;
    }
    chip = chipMemory(image);
    return true;
}

const std::vector<std::uint8_t>& generatedFlash(bool older) {
    using pyx::firmware::generatedFirmware;
    static const std::vector<std::uint8_t> current = flashOf(generatedFirmware("control.mot"));
    static const std::vector<std::uint8_t> old = flashOf(generatedFirmware("control-old.mot"));
    return older ? old : current;
}

const std::vector<std::uint8_t>& generatedChip(bool older) {
    using pyx::firmware::generatedFirmware;
    static const std::vector<std::uint8_t> current = chipOf(generatedFirmware("chip.hex"));
    static const std::vector<std::uint8_t> old = chipOf(generatedFirmware("chip-old.hex"));
    return older ? old : current;
}

} // namespace pyx::sim
