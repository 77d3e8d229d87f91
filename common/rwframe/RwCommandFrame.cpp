#include "RwCommandFrame.h"

#include "checksum/Checksums.h"

namespace pyx::rw {

Bytes CommandFrame(std::uint8_t command, const Bytes& data) {
    Bytes f{kSTX, kStation, command, std::uint8_t(data.size())};
    f.reserve(data.size() + 7);
    f.insert(f.end(), data.begin(), data.end());
    f.push_back(kETX);
    f.push_back(RWFrameSum(f));
    f.push_back(kCR);
    return f;
}

} // namespace pyx::rw
