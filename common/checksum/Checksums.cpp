#include "checksum/Checksums.h"

#include <array>

namespace pyx {

namespace {

constexpr std::array<std::uint16_t, 256> makeReflectedTable() {
    std::array<std::uint16_t, 256> t{};
    for (unsigned i = 0; i < 256; ++i) {
        std::uint16_t c = std::uint16_t(i);
        for (int b = 0; b < 8; ++b)
            c = (c & 1) ? std::uint16_t((c >> 1) ^ 0x8408) : std::uint16_t(c >> 1);
        t[i] = c;
    }
    return t;
}

constexpr std::array<std::uint16_t, 256> makeForwardTable() {
    std::array<std::uint16_t, 256> t{};
    for (unsigned i = 0; i < 256; ++i) {
        std::uint16_t c = std::uint16_t(i << 8);
        for (int b = 0; b < 8; ++b)
            c = (c & 0x8000) ? std::uint16_t((c << 1) ^ 0x1021) : std::uint16_t(c << 1);
        t[i] = c;
    }
    return t;
}

constexpr auto kReflected = makeReflectedTable();
constexpr auto kForward = makeForwardTable();

std::uint16_t reflectedUpdate(std::uint16_t crc, const std::uint8_t* data, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i)
        crc = std::uint16_t(kReflected[(crc ^ data[i]) & 0xFF] ^ (crc >> 8));
    return crc;
}

} // namespace

std::uint8_t BootSum(const std::uint8_t* data, std::size_t n) {
    std::uint8_t s = 0;
    for (std::size_t i = 0; i < n; ++i) s = std::uint8_t(s + data[i]);
    return std::uint8_t(0x100 - s);
}

std::uint8_t RWFrameSum(const std::uint8_t* data, std::size_t n) {
    std::uint8_t s = 0;
    for (std::size_t i = 0; i < n; ++i) s = std::uint8_t(s + data[i]);
    return s;
}

std::uint16_t Crc16X25Update(std::uint16_t crc, const std::uint8_t* data, std::size_t n) {
    return reflectedUpdate(crc, data, n);
}

std::uint16_t Crc16X25(const std::uint8_t* data, std::size_t n) {
    return Crc16X25Final(Crc16X25Update(Crc16X25Init, data, n));
}

std::uint16_t BulkFrameCRC(const std::uint8_t* data, std::size_t n) {
    std::uint16_t crc = 0xFFFF;
    for (std::size_t i = 0; i < n; ++i)
        crc = std::uint16_t((crc << 8) ^ kForward[((crc >> 8) ^ data[i]) & 0xFF]);
    return crc;
}

std::uint16_t UnlockCRC(const std::uint8_t* data, std::size_t n, std::uint16_t seed) {
    return std::uint16_t(~reflectedUpdate(seed, data, n));
}

} // namespace pyx
