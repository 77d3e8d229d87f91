#include "Faults.h"

#include "text/Decimal.h"

#include <algorithm>
#include <cctype>

namespace pyx::sim {

namespace {

std::string squeeze(const std::string& s) {
    std::string out;
    for (char c : s)
        if (c != '-' && c != '_') out += char(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

struct KindName {
    FaultKind kind;
    const char* name;
};
constexpr KindName kKinds[] = {
    {FaultKind::Silence, "silence"},      {FaultKind::Nak, "nak"},
    {FaultKind::Corrupt, "corrupt"},      {FaultKind::Drop, "drop"},
    {FaultKind::PowerCut, "power-cut"},   {FaultKind::Slow, "slow"},
    {FaultKind::XPortMute, "xport-mute"}, {FaultKind::DemandIdCode, "demand-idcode"},
    {FaultKind::LoseByte, "lose-byte"},   {FaultKind::CutMidReply, "cut-mid-reply"}};

} // namespace

const std::vector<std::string>& faultPlaces() {
    static const std::vector<std::string> places = {
        "setprogmode",  "match",  "device",     "bitrate", "enter",   "idcode",
        "blankcheck",   "erase",  "program",    "crc",     "restart", "rom-version",
        "chip-version", "unlock", "chip-block", "xport"};
    return places;
}

std::string faultKindName(FaultKind kind) {
    for (const auto& k : kKinds)
        if (k.kind == kind) return k.name;
    return "?";
}

bool parseFault(const std::string& text, Fault& out, std::string& error) {
    const auto c1 = text.find(':');
    if (c1 == std::string::npos) {
        error = "fault \"" + text + "\": expected KIND:PLACE[:N]";
        return false;
    }
    const auto c2 = text.find(':', c1 + 1);
    const std::string kind = squeeze(text.substr(0, c1));
    std::string place =
        text.substr(c1 + 1, c2 == std::string::npos ? std::string::npos : c2 - c1 - 1);
    std::transform(place.begin(), place.end(), place.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    const auto* k = std::find_if(std::begin(kKinds), std::end(kKinds),
                                 [&](const KindName& kn) { return squeeze(kn.name) == kind; });
    if (k == std::end(kKinds)) {
        error = "fault \"" + text + "\": unknown kind";
        return false;
    }
    const auto& places = faultPlaces();
    if (std::find(places.begin(), places.end(), place) == places.end()) {
        error = "fault \"" + text + "\": unknown place";
        return false;
    }
    int n = 1;
    if (c2 != std::string::npos) {
        const auto num = pyx::ParseDecimal(std::string_view(text).substr(c2 + 1), 1, 999999999);
        if (!num) {
            error = "fault \"" + text + "\": N must be a whole number from 1";
            return false;
        }
        n = int(*num);
    }
    out = Fault{k->kind, place, n};
    return true;
}

const Fault* FaultBook::exchange(const std::string& place) {
    const int n = ++counts_[place];
    for (const auto& f : faults_)
        if (f.place == place && f.n == n && f.kind != FaultKind::DemandIdCode) return &f;
    return nullptr;
}

const Fault* FaultBook::plannedNow(const std::string& place, FaultKind kind) const {
    const int n = count(place);
    for (const auto& f : faults_)
        if (f.place == place && f.n == n && f.kind == kind) return &f;
    return nullptr;
}

int FaultBook::count(const std::string& place) const {
    const auto it = counts_.find(place);
    return it == counts_.end() ? 0 : it->second;
}

} // namespace pyx::sim
