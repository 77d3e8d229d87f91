// The checksums and CRCs of the boot-mode frames, the R/W command and bulk frames, the program
// image and the chip unlock exchange.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace pyx {

// Boot-mode SUM: two's complement of the 8-bit sum, so that a whole frame sums to 0.
std::uint8_t BootSum(const std::uint8_t* data, std::size_t n);
// R/W command frame SUM: low 8 bits of the plain sum (STX through ETX).
std::uint8_t RWFrameSum(const std::uint8_t* data, std::size_t n);

// CRC-16/X-25: reflected 1021h (table 8408h), initial FFFFh, final XOR FFFFh. "123456789": 906Eh.
// Update form: crc = Crc16X25Update(crc, ...) from Crc16X25Init, finished by Crc16X25Final.
constexpr std::uint16_t Crc16X25Init = 0xFFFF;
std::uint16_t Crc16X25Update(std::uint16_t crc, const std::uint8_t* data, std::size_t n);
inline std::uint16_t Crc16X25Final(std::uint16_t crc) {
    return std::uint16_t(crc ^ 0xFFFF);
}
std::uint16_t Crc16X25(const std::uint8_t* data, std::size_t n);

// Bulk frames: CRC-16/CCITT-FALSE, 1021h MSB first, initial FFFFh, no final XOR. "123456789":
// 29B1h.
std::uint16_t BulkFrameCRC(const std::uint8_t* data, std::size_t n);

// Chip unlock response: reflected 1021h from the mode's seed, all 16 bits inverted at the end.
std::uint16_t UnlockCRC(const std::uint8_t* data, std::size_t n, std::uint16_t seed);

inline std::uint8_t BootSum(const std::vector<std::uint8_t>& v) {
    return BootSum(v.data(), v.size());
}
inline std::uint8_t RWFrameSum(const std::vector<std::uint8_t>& v) {
    return RWFrameSum(v.data(), v.size());
}
inline std::uint16_t BulkFrameCRC(const std::vector<std::uint8_t>& v) {
    return BulkFrameCRC(v.data(), v.size());
}

} // namespace pyx
