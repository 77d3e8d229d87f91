#include "tcpip/OctetEntry.h"

#include "tcpip/Ipv4.h"
#include "text/Trim.h"

#include <vector>

namespace pyx {

OctetEntry EnterOctetText(int box, const std::string& text) {
    OctetEntry r;
    const std::string t = TrimSpace(text);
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
            whole.values[std::size_t(n)] = ParseShortDecimal(parts[std::size_t(n)]);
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
        const auto v = ParseShortDecimal(parts[i]);
        if (!v) return OctetEntry{OctetEntry::Kind::Refused, {}, 0};
        r.values[std::size_t(box) + i] = v;
    }
    r.kind = OctetEntry::Kind::Taken;
    r.focus = last;
    return r;
}

} // namespace pyx
