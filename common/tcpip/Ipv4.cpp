#include "tcpip/Ipv4.h"

#include <cctype>

namespace pyx {

std::uint8_t Ipv4Octet(std::uint32_t address, int n) {
    return std::uint8_t((address >> (24 - 8 * n)) & 0xFF);
}

std::uint32_t Ipv4FromOctets(int o1, int o2, int o3, int o4) {
    return (std::uint32_t(o1 & 0xFF) << 24) | (std::uint32_t(o2 & 0xFF) << 16) |
           (std::uint32_t(o3 & 0xFF) << 8) | std::uint32_t(o4 & 0xFF);
}

std::string DottedIpv4(std::uint32_t address) {
    return std::to_string(Ipv4Octet(address, 0)) + "." + std::to_string(Ipv4Octet(address, 1)) +
           "." + std::to_string(Ipv4Octet(address, 2)) + "." +
           std::to_string(Ipv4Octet(address, 3));
}

std::uint32_t ParseDottedIpv4(const std::string& text) {
    std::size_t b = 0, e = text.size();
    while (b < e && text[b] == ' ') ++b;
    while (e > b && text[e - 1] == ' ') --e;
    std::uint32_t value = 0;
    int octets = 0;
    std::size_t i = b;
    while (octets < 4) {
        int v = 0, digits = 0;
        while (i < e && std::isdigit(static_cast<unsigned char>(text[i])) && digits < 4) {
            v = v * 10 + (text[i] - '0');
            ++digits;
            ++i;
        }
        if (digits == 0 || digits > 3 || v > 255) return kIpv4None;
        value = (value << 8) | std::uint32_t(v);
        ++octets;
        if (octets < 4) {
            if (i >= e || text[i] != '.') return kIpv4None;
            ++i;
        }
    }
    return i == e ? value : kIpv4None;
}

std::optional<unsigned> ParseShortDecimal(const std::string& text, unsigned max) {
    if (text.empty() || text.size() > 3) return std::nullopt;
    unsigned v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + unsigned(c - '0');
    }
    if (v > max) return std::nullopt;
    return v;
}

bool AdapterMatches(const IpAdapter& adapter, std::uint32_t rwAddress) {
    if (adapter.mask == 0) return false;
    for (int n = 0; n < 3; ++n) {
        if (Ipv4Octet(adapter.mask, n) != 0xFF) continue;
        if (Ipv4Octet(adapter.address, n) != Ipv4Octet(rwAddress, n)) return false;
    }
    return true;
}

} // namespace pyx
