// The byte dumps of the log: a prefix, then each byte as two upper-case hexadecimal digits and
// one blank. Bytes of a secret (an ID code, the access code) and the checksum of its frame show
// as "**".
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace pyx {

// The bytes of a frame that the dumps must not show: a key in [begin, begin + count), and the
// frame's checksum at sumAt, which would give away the sum of the key's bytes.
struct SecretSpan {
    static constexpr std::size_t kNoSum = std::size_t(-1);
    std::size_t begin = 0;
    std::size_t count = 0;
    std::size_t sumAt = kNoSum;
    bool covers(std::size_t i) const {
        return (i >= begin && i < begin + count) || (count > 0 && i == sumAt);
    }
};

std::string HexDump(const std::string& prefix, const std::uint8_t* data, std::size_t n,
                    SecretSpan secret = {});
// Two upper-case hexadecimal digits per byte of value, most significant first.
std::string HexDigits(std::uint32_t value, int digits);

} // namespace pyx
