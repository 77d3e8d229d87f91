// A site's inventory of its R/Ws: which XPort MAC address answers at which IPv4 address, one
// "ADDRESS MAC" a line (# starts a comment). pyx-fleet leaves alone an R/W whose XPort answers
// with any other MAC than the one listed for its address.
#pragma once

#include "AddressList.h"

#include <map>
#include <optional>
#include <string>

namespace pyx::fleet {

struct Inventory {
    std::map<Ipv4, std::string> macs; // by address, as macText() writes them
    std::string error;                // not empty: the line that is no entry, and why
};

// A MAC address as six two-digit hexadecimal numbers separated by "-" or ":" (either case), in
// the form the XPort's identity reply is shown: upper case, joined by "-". Nothing when it is
// not one.
std::optional<std::string> macText(const std::string& text);

// The file's text; the error names the file's line (path:line) that is no entry or that lists
// an address a second time with another MAC.
Inventory parseInventory(const std::string& text, const std::string& path);

} // namespace pyx::fleet
