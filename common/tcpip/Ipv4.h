// IPv4 addresses and the PC's own adapters as the TCP/IP dialog sees them (the system's own list
// is tcpip/SystemAdapters.h).
//
// An address is held as a 32-bit value whose top byte is the first octet of the dotted form
// (192.168.0.1 is C0A80001h), so octet n (0-based) is (a >> (24 - 8n)) & FFh.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pyx {

constexpr std::uint32_t kIpv4None = 0xFFFFFFFFu; // what unreadable address text stands for
constexpr std::uint32_t kIpv4Loopback = 0x7F000001u;

std::uint8_t Ipv4Octet(std::uint32_t address, int n);
std::uint32_t Ipv4FromOctets(int o1, int o2, int o3, int o4);
// "192.168.0.1": decimal, no leading zeros.
std::string DottedIpv4(std::uint32_t address);
// Four dot-separated decimal numbers of 0 to 255 (blanks around the text are ignored); any other
// text gives kIpv4None.
std::uint32_t ParseDottedIpv4(const std::string& text);
// A decimal number of 1 to 3 digits, no sign, at most `max` (an octet, a prefix length).
std::optional<unsigned> ParseShortDecimal(const std::string& text, unsigned max = 255);

struct IpAdapter {
    std::uint32_t address = 0;
    std::uint32_t mask = 0;
    bool operator==(const IpAdapter&) const = default;
};

// An adapter matches an R/W address when its mask is not 0 and the two addresses agree in each of
// the first three octets where the mask octet is 255. Other mask octets and the fourth octet are
// never compared.
bool AdapterMatches(const IpAdapter& adapter, std::uint32_t rwAddress);

// Where the PC's addresses come from: the operating system, or a fixed list in tests.
class AdapterSource {
public:
    virtual ~AdapterSource() = default;
    // Every IPv4 address of the PC with its mask, in the system's order, 127.0.0.1 left out.
    virtual std::vector<IpAdapter> adapters() const = 0;
};

class FixedAdapterSource : public AdapterSource {
public:
    explicit FixedAdapterSource(std::vector<IpAdapter> list) : list_(std::move(list)) {}
    std::vector<IpAdapter> adapters() const override { return list_; }

private:
    std::vector<IpAdapter> list_;
};

} // namespace pyx
