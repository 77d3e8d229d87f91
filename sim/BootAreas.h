// What the RX231's boot program knows of its memories and its serial port: the user area and
// the data area with their erase blocks, and the bit rates its SCI can make for the new-bit-rate
// command.
#pragma once

#include "DeviceMemory.h"

#include <cstdint>

namespace pyx::sim {

struct BootArea {
    std::uint32_t first;
    std::uint32_t size;
    std::uint32_t blockSize;
    bool data; // the data area (else the user area)

    std::uint32_t last() const { return first + (size - 1); }
    std::uint32_t blocks() const { return size / blockSize; }
    bool holds(std::uint32_t addr) const { return addr >= first && addr - first < size; }
    // Whether [addr, addr + n) lies within the area (n > 0).
    bool holds(std::uint32_t addr, std::uint32_t n) const {
        return holds(addr) && n <= size - (addr - first);
    }
};

inline constexpr BootArea kUserArea{DeviceMemory::kFlashBase, DeviceMemory::kFlashSize, 0x800,
                                    false};
inline constexpr BootArea kDataArea{DeviceMemory::kDataFlashBase, DeviceMemory::kDataFlashSize,
                                    0x400, true};

// The area that holds addr, or null.
const BootArea* bootAreaOf(std::uint32_t addr);

// Whether the boot program's serial port makes bps within the tolerance of the new-bit-rate
// command (an error under 4%) from its 32 MHz peripheral clock.
bool bootBitRateMakeable(int bps);

} // namespace pyx::sim
