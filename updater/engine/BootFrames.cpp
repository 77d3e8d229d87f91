#include "BootFrames.h"

#include "BootCodes.h"
#include "checksum/Checksums.h"

namespace pyx {

void PutBigEndian(Bytes& b, std::uint32_t value, int count) {
    for (int i = count - 1; i >= 0; --i) b.push_back(std::uint8_t(value >> (8 * i)));
}

Bytes BootFrame(std::uint8_t code, const Bytes& data) {
    Bytes f;
    f.reserve(data.size() + 3);
    f.push_back(code);
    f.push_back(std::uint8_t(data.size()));
    f.insert(f.end(), data.begin(), data.end());
    f.push_back(BootSum(f));
    return f;
}

Bytes ProgramFrame(std::uint32_t address, const std::uint8_t* data256) {
    Bytes f;
    f.reserve(262);
    f.push_back(boot::kProgram256);
    PutBigEndian(f, address, 4);
    f.insert(f.end(), data256, data256 + 256);
    f.push_back(BootSum(f));
    return f;
}

Bytes ProgramEndFrame() {
    Bytes f{boot::kProgram256};
    PutBigEndian(f, boot::kProgramEndAddress, 4);
    f.push_back(BootSum(f));
    return f;
}

} // namespace pyx
