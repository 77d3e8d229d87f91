// The receive ring of the link. Bytes are stored at the write index and taken at the read
// index; both indices wrap. A full ring drops further bytes instead of writing past its end or
// over bytes not yet taken.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace pyx {

class RxBuffer {
public:
    static constexpr std::size_t kSize = 16384;
    // One slot stays free so that equal indices always mean "empty".
    static constexpr std::size_t kCapacity = kSize - 1;

    // Stores up to n bytes; returns how many were stored (the rest is dropped).
    std::size_t write(const std::uint8_t* data, std::size_t n);
    std::size_t count() const { return write_ >= read_ ? write_ - read_ : kSize - read_ + write_; }
    // Takes the next waiting byte; 0 when none is waiting.
    std::uint8_t take();
    // The waiting byte at position pos counted from the next one to take; 0 when pos is not
    // below count().
    std::uint8_t peek(std::size_t pos) const;
    // Drops what is waiting and sets both indices back to 0.
    void reset() { write_ = read_ = 0; }
    std::size_t dropped() const { return dropped_; }

private:
    std::array<std::uint8_t, kSize> data_{};
    std::size_t write_ = 0;
    std::size_t read_ = 0;
    std::size_t dropped_ = 0;
};

} // namespace pyx
