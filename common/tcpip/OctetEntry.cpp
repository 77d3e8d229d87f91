#include "tcpip/OctetEntry.h"

#include <vector>

namespace pyx {

namespace {

std::string trimmed(const std::string& s) {
    const auto b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return {};
    const auto e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

// A decimal octet of 1 to 3 digits, 0 to 255.
std::optional<int> octetValue(const std::string& part) {
    if (part.empty() || part.size() > 3) return std::nullopt;
    int v = 0;
    for (char c : part) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + (c - '0');
    }
    if (v > 255) return std::nullopt;
    return v;
}

} // namespace

OctetEntry EnterOctetText(int box, const std::string& text) {
    OctetEntry r;
    const std::string t = trimmed(text);
    if (t.find('.') == std::string::npos) return r;
    r.kind = OctetEntry::Kind::Refused;
    if (box < 0 || box > 3) return r;

    std::vector<std::string> parts;
    std::string::size_type from = 0;
    for (;;) {
        const auto dot = t.find('.', from);
        parts.push_back(t.substr(from, dot == std::string::npos ? std::string::npos : dot - from));
        if (dot == std::string::npos) break;
        from = dot + 1;
    }

    // A whole address, wherever it went in.
    if (parts.size() == 4) {
        OctetEntry whole;
        whole.kind = OctetEntry::Kind::Taken;
        whole.focus = 3;
        bool ok = true;
        for (int n = 0; n < 4 && ok; ++n) {
            whole.values[std::size_t(n)] = octetValue(parts[std::size_t(n)]);
            ok = whole.values[std::size_t(n)].has_value();
        }
        if (ok) return whole;
    }

    // A part of one: from this box on; only the last part may be empty (a dot typed at the end).
    const int last = box + int(parts.size()) - 1;
    if (last > 3) return r;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const bool end = i + 1 == parts.size();
        if (parts[i].empty() && end) break;
        const auto v = octetValue(parts[i]);
        if (!v) return OctetEntry{OctetEntry::Kind::Refused, {}, 0};
        r.values[std::size_t(box) + i] = v;
    }
    r.kind = OctetEntry::Kind::Taken;
    r.focus = last;
    return r;
}

} // namespace pyx
