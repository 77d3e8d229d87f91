#include "Inventory.h"

#include "ListLines.h"
#include "text/DeviceText.h"
#include "text/Trim.h"

#include <cctype>

namespace pyx::fleet {

std::optional<std::string> macText(const std::string& text) {
    if (text.size() != 17) return std::nullopt;
    const char sep = text[2];
    if (sep != '-' && sep != ':') return std::nullopt;
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (i % 3 == 2) {
            if (c != static_cast<unsigned char>(sep)) return std::nullopt;
            out += '-';
        } else {
            if (!std::isxdigit(c)) return std::nullopt;
            out += char(std::toupper(c));
        }
    }
    return out;
}

Inventory parseInventory(const std::string& text, const std::string& path) {
    Inventory inv;
    forEachListLine(text, [&](const std::string& line, int lineNo) {
        const std::string where = path + ":" + std::to_string(lineNo) + ": ";
        const auto gap = line.find_first_of(" \t");
        const auto address = parseIpv4(line.substr(0, gap));
        const auto mac =
            gap == std::string::npos ? std::nullopt : macText(TrimSpace(line.substr(gap)));
        if (!address || !mac) {
            constexpr std::size_t kShown = 64;
            inv.error = where + "not \"ADDRESS MAC\": " +
                        EscapedDeviceText(std::string_view(line).substr(0, kShown));
            return false;
        }
        const auto [at, added] = inv.macs.emplace(*address, *mac);
        if (!added && at->second != *mac) {
            inv.error = where + ipv4Text(*address) + " is listed with " + at->second +
                        " already, and now with " + *mac;
            return false;
        }
        return true;
    });
    return inv;
}

} // namespace pyx::fleet
