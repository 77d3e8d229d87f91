// The byte dumps of the log: a prefix, then each byte as two upper-case hexadecimal digits and
// one blank. Bytes of a secret (an ID code, the access code) show as "**".
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace pyx {

// The bytes in [begin, begin + count) of a frame that the dumps must not show.
struct SecretSpan {
    std::size_t begin = 0;
    std::size_t count = 0;
    bool covers(std::size_t i) const { return i >= begin && i < begin + count; }
};

std::string HexDump(const std::string& prefix, const std::uint8_t* data, std::size_t n,
                    SecretSpan secret = {});
// Two upper-case hexadecimal digits per byte of value, most significant first.
std::string HexDigits(std::uint32_t value, int digits);

} // namespace pyx
