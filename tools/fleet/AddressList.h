// The addresses pyx-fleet works on: IPv4 addresses, ranges a.b.c.d-e, CIDR blocks (their host
// addresses), @FILE lists (one such item a line, # starts a comment), in any mix; each address
// counts once.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace pyx::fleet {

using Ipv4 = std::uint32_t;

std::string ipv4Text(Ipv4 a);
std::optional<Ipv4> parseIpv4(const std::string& text);

struct AddressList {
    std::vector<Ipv4> addresses; // ascending, each once
    std::string error;           // not empty: the item that is not an address, and why
};

// Reads a list file's text; nothing when the file cannot be read.
using FileReader = std::function<std::optional<std::string>(const std::string& path)>;

// The largest list accepted (a /16 and a little more): a typing error such as /8 is refused
// rather than asked of 16 million addresses.
inline constexpr std::size_t kMaxAddresses = 65536;

AddressList expandAddresses(const std::vector<std::string>& items, const FileReader& readFile);

} // namespace pyx::fleet
