#include "AddressList.h"

#include "ListLines.h"
#include "tcpip/Ipv4.h"
#include "text/DeviceText.h"
#include "text/Trim.h"

#include <algorithm>
#include <set>

namespace pyx::fleet {

namespace {

struct Expansion {
    std::vector<Ipv4> addresses;
    std::string error;
};

Expansion expandItem(const std::string& item) {
    Expansion x;
    const auto slash = item.find('/');
    if (slash != std::string::npos) {
        const auto base = parseIpv4(item.substr(0, slash));
        const auto bits = ParseShortDecimal(item.substr(slash + 1), 32);
        if (!base || !bits) {
            x.error = "not a CIDR block: ";
            return x;
        }
        const Ipv4 mask = *bits == 0 ? 0 : ~Ipv4(0) << (32 - *bits);
        const Ipv4 net = *base & mask;
        const std::uint64_t size = std::uint64_t(1) << (32 - *bits);
        if (size > kMaxAddresses + 2) {
            x.error = "too many addresses in ";
            return x;
        }
        // Host addresses only: a block larger than two leaves out its network and broadcast
        // addresses; /31 and /32 have no such addresses.
        const std::uint64_t first = size > 2 ? 1 : 0;
        const std::uint64_t last = size > 2 ? size - 2 : size - 1;
        for (std::uint64_t i = first; i <= last; ++i) x.addresses.push_back(Ipv4(net + i));
        return x;
    }
    const auto dash = item.find('-');
    if (dash != std::string::npos) {
        const auto from = parseIpv4(item.substr(0, dash));
        const auto to = ParseShortDecimal(item.substr(dash + 1), 255);
        if (!from || !to || *to < (*from & 0xFF)) {
            x.error = "not an address range: ";
            return x;
        }
        for (Ipv4 a = *from; (a & 0xFF) <= *to; ++a) {
            x.addresses.push_back(a);
            if ((a & 0xFF) == 0xFF) break;
        }
        return x;
    }
    if (const auto a = parseIpv4(item)) {
        x.addresses.push_back(*a);
        return x;
    }
    x.error = "not an IPv4 address: ";
    return x;
}

} // namespace

std::string ipv4Text(Ipv4 a) {
    return std::to_string(a >> 24) + "." + std::to_string((a >> 16) & 0xFF) + "." +
           std::to_string((a >> 8) & 0xFF) + "." + std::to_string(a & 0xFF);
}

std::optional<Ipv4> parseIpv4(const std::string& text) {
    Ipv4 a = 0;
    std::size_t pos = 0;
    for (int i = 0; i < 4; ++i) {
        const auto end = i < 3 ? text.find('.', pos) : text.size();
        if (end == std::string::npos) return std::nullopt;
        const auto part = ParseShortDecimal(text.substr(pos, end - pos), 255);
        if (!part) return std::nullopt;
        a = (a << 8) | *part;
        pos = end + 1;
    }
    return a;
}

static std::string shownItem(const std::string& item) {
    constexpr std::size_t kShown = 64;
    if (item.size() <= kShown) return EscapedDeviceText(item);
    return EscapedDeviceText(std::string_view(item).substr(0, kShown)) + "... (" +
           std::to_string(item.size()) + " bytes)";
}

AddressList expandAddresses(const std::vector<std::string>& items, const FileReader& readFile) {
    AddressList out;
    std::set<Ipv4> seen;
    auto add = [&](const std::string& item, const std::string& where) {
        Expansion x = expandItem(item);
        if (!x.error.empty()) {
            // The item is named as it can be shown: a line of a file may hold anything.
            out.error = where + x.error + shownItem(item);
            return false;
        }
        seen.insert(x.addresses.begin(), x.addresses.end());
        if (seen.size() > kMaxAddresses) {
            out.error = where + "too many addresses (at most " + std::to_string(kMaxAddresses) +
                        "): " + shownItem(item);
            return false;
        }
        return true;
    };
    for (const std::string& raw : items) {
        const std::string item = TrimSpace(raw);
        if (item.size() > 1 && item[0] == '@') {
            const std::string path = item.substr(1);
            const auto text = readFile(path);
            if (!text) {
                out.error = "cannot read the address file " + path;
                return out;
            }
            if (!forEachListLine(*text, [&](const std::string& line, int lineNo) {
                    return add(line, path + ":" + std::to_string(lineNo) + ": ");
                }))
                return out;
            continue;
        }
        if (!add(item, "")) return out;
    }
    // An empty file, a file of comments or a pipe nobody wrote to names no R/W: a run of nothing
    // would look like a run in which everything went well.
    if (seen.empty()) {
        out.error = "no address given (the list is empty)";
        return out;
    }
    out.addresses.assign(seen.begin(), seen.end());
    return out;
}

} // namespace pyx::fleet
