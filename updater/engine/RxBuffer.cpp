#include "RxBuffer.h"

namespace pyx {

std::size_t RxBuffer::write(const std::uint8_t* data, std::size_t n) {
    const std::size_t room = kCapacity - count();
    const std::size_t stored = n < room ? n : room;
    for (std::size_t i = 0; i < stored; ++i) {
        data_[write_] = data[i];
        write_ = (write_ + 1) % kSize;
    }
    dropped_ += n - stored;
    return stored;
}

std::uint8_t RxBuffer::take() {
    if (count() == 0) return 0;
    const std::uint8_t b = data_[read_];
    read_ = (read_ + 1) % kSize;
    return b;
}

std::uint8_t RxBuffer::peek(std::size_t pos) const {
    if (pos >= count()) return 0;
    return data_[(read_ + pos) % kSize];
}

} // namespace pyx
