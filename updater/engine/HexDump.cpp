#include "HexDump.h"

namespace pyx {

std::string HexDump(const std::string& prefix, const std::uint8_t* data, std::size_t n,
                    SecretSpan secret) {
    static const char* const kDigits = "0123456789ABCDEF";
    std::string s = prefix;
    s.reserve(prefix.size() + 3 * n);
    for (std::size_t i = 0; i < n; ++i) {
        if (secret.covers(i)) {
            s += "**";
        } else {
            s += kDigits[data[i] >> 4];
            s += kDigits[data[i] & 0x0F];
        }
        s += ' ';
    }
    return s;
}

std::string HexDigits(std::uint32_t value, int digits) {
    static const char* const kDigits = "0123456789ABCDEF";
    std::string s(std::size_t(digits), '0');
    for (int i = digits - 1; i >= 0; --i) {
        s[std::size_t(i)] = kDigits[value & 0xF];
        value >>= 4;
    }
    return s;
}

} // namespace pyx
