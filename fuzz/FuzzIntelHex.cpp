// Intel HEX text, read both as a control image and as a chip image.
#include "image/ChipImage.h"
#include "image/ProgramImage.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    pyx::ProgramImage image;
    image.ClearImage();
    if (image.ParseIntelHexText(text)) (void)image.ImageCRC();
    if (image.bytes().size() != image.RomEnd() - image.RomStart() + 1) __builtin_trap();

    pyx::ChipImage chip;
    if (chip.load(text)) {
        std::size_t total = 0;
        for (const auto& line : chip.lines()) total += line.length;
        if (total != chip.size()) __builtin_trap();
        if (chip.hasData()) (void)chip.crc();
    }
    return 0;
}
