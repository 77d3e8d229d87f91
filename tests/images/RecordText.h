// Building S-record and Intel HEX lines for the loader tests.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace pyx::test::image {

inline std::string hx(unsigned v, int digits = 2) {
    char b[16];
    std::snprintf(b, sizeof b, "%0*X", digits, v);
    return b;
}

// "S2"/"S3" (addrBytes 3/4) record with a correct checksum.
inline std::string sRec(int type, std::uint32_t address, const std::vector<std::uint8_t>& data) {
    const unsigned addrBytes = type == 2 ? 3 : 4;
    const unsigned count = unsigned(data.size()) + addrBytes + 1;
    unsigned sum = count;
    std::string line = "S" + std::to_string(type) + hx(count) + hx(address, 2 * addrBytes);
    for (unsigned i = 0; i < addrBytes; ++i) sum += (address >> (8 * i)) & 0xFF;
    for (auto b : data) {
        sum += b;
        line += hx(b);
    }
    return line + hx(~sum & 0xFF);
}

inline std::string s3(std::uint32_t address, const std::vector<std::uint8_t>& data) {
    return sRec(3, address, data);
}

inline std::string hexRec(unsigned type, unsigned address, const std::vector<std::uint8_t>& data) {
    unsigned sum = unsigned(data.size()) + (address >> 8) + (address & 0xFF) + type;
    std::string line = ":" + hx(unsigned(data.size())) + hx(address, 4) + hx(type);
    for (auto b : data) {
        sum += b;
        line += hx(b);
    }
    return line + hx((0x100 - (sum & 0xFF)) & 0xFF);
}

inline std::vector<std::uint8_t> seq(std::size_t n, std::uint8_t first = 0x10) {
    std::vector<std::uint8_t> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = std::uint8_t(first + i);
    return v;
}

} // namespace pyx::test::image
