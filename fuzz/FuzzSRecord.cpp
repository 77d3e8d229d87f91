// S-record text of any shape must load or fail cleanly, never touch memory outside the image.
#include "image/ProgramImage.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    pyx::ProgramImage image;
    image.ClearImage();
    const bool ok =
        image.ParseSRecordText(std::string_view(reinterpret_cast<const char*>(data), size));
    if (image.bytes().size() != image.RomEnd() - image.RomStart() + 1) __builtin_trap();
    if (ok) (void)image.ImageCRC();
    return 0;
}
