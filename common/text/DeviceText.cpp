#include "text/DeviceText.h"

namespace pyx {

std::string EscapedDeviceText(std::string_view raw) {
    static const char* const kDigits = "0123456789ABCDEF";
    std::string out;
    out.reserve(raw.size());
    for (const char ch : raw) {
        const auto b = static_cast<unsigned char>(ch);
        if (b == '\\') {
            out += "\\\\";
        } else if (b >= 0x20 && b <= 0x7E) {
            out += ch;
        } else {
            out += "\\x";
            out += kDigits[b >> 4];
            out += kDigits[b & 0x0F];
        }
    }
    return out;
}

std::string EscapedDeviceText(const std::uint8_t* data, std::size_t n) {
    return EscapedDeviceText(std::string_view(reinterpret_cast<const char*>(data), n));
}

} // namespace pyx
