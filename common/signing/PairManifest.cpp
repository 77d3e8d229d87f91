#include "PairManifest.h"

#include "CryptoLibrary.h"

#include <cstdio>
#include <map>
#include <vector>

namespace pyx::signing {

namespace {

constexpr std::string_view kFormat = "pyx-firmware-pair 1";

// The keys in their order; every one must be there once.
const char* const kKeys[] = {"format",         "control_name", "control_size", "control_sha256",
                             "rom_version",    "rom_crc",      "chip_name",    "chip_size",
                             "chip_sha256",    "chip_version", "chip_crc"};

std::string hex4(std::uint16_t v) {
    char b[8];
    std::snprintf(b, sizeof b, "%04X", unsigned(v));
    return b;
}

bool printable(std::string_view s) {
    for (unsigned char c : s)
        if (c < 0x20 || c == 0x7F) return false;
    return true;
}

bool isSha256(std::string_view s) {
    if (s.size() != 64) return false;
    for (char c : s)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

bool decimal(std::string_view s, std::size_t& v) {
    if (s.empty() || s.size() > 12) return false;
    v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + std::size_t(c - '0');
    }
    return true;
}

bool hex16(std::string_view s, std::uint16_t& v) {
    if (s.size() != 4) return false;
    unsigned n = 0;
    for (char c : s) {
        int d;
        if (c >= '0' && c <= '9') d = c - '0';
        else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
        else return false;
        n = n * 16 + unsigned(d);
    }
    v = std::uint16_t(n);
    return true;
}

} // namespace

ManifestFile DescribeFile(const std::string& path, std::string_view contents) {
    const auto slash = path.find_last_of("/\\");
    return {slash == std::string::npos ? path : path.substr(slash + 1), contents.size(),
            Sha256Hex(contents)};
}

std::string WriteManifest(const PairManifest& m) {
    std::string s;
    auto put = [&](const char* key, const std::string& value) {
        s += key;
        s += ": ";
        s += value;
        s += "\n";
    };
    put("format", std::string(kFormat));
    put("control_name", m.control.name);
    put("control_size", std::to_string(m.control.size));
    put("control_sha256", m.control.sha256);
    put("rom_version", m.romVersion);
    put("rom_crc", hex4(m.romCrc));
    put("chip_name", m.chip.name);
    put("chip_size", std::to_string(m.chip.size));
    put("chip_sha256", m.chip.sha256);
    put("chip_version", m.chipVersion);
    put("chip_crc", hex4(m.chipCrc));
    return s;
}

bool ParseManifest(std::string_view text, PairManifest& m, std::string& error) {
    if (text.size() > kMaxManifestBytes) {
        error = "not a firmware pair manifest (larger than " + std::to_string(kMaxManifestBytes) +
                " bytes)";
        return false;
    }
    std::map<std::string, std::string> values;
    std::size_t lineNo = 0;
    while (!text.empty()) {
        ++lineNo;
        const auto lf = text.find('\n');
        std::string_view line = text.substr(0, lf);
        text.remove_prefix(lf == std::string_view::npos ? text.size() : lf + 1);
        const auto colon = line.find(": ");
        if (colon == std::string_view::npos || !printable(line)) {
            error = "line " + std::to_string(lineNo) + ": not a \"key: value\" line";
            return false;
        }
        const std::string key(line.substr(0, colon));
        if (!values.emplace(key, std::string(line.substr(colon + 2))).second) {
            error = "line " + std::to_string(lineNo) + ": " + key + " given twice";
            return false;
        }
    }
    for (const char* key : kKeys)
        if (!values.count(key)) {
            error = std::string("no ") + key + " line: not a firmware pair manifest";
            return false;
        }
    if (values.size() != std::size(kKeys)) {
        error = "a line of a key this manifest format does not have";
        return false;
    }
    if (values["format"] != kFormat) {
        error = "format \"" + values["format"] + "\", not " + std::string(kFormat);
        return false;
    }
    m.control.name = values["control_name"];
    m.chip.name = values["chip_name"];
    m.control.sha256 = values["control_sha256"];
    m.chip.sha256 = values["chip_sha256"];
    m.romVersion = values["rom_version"];
    m.chipVersion = values["chip_version"];
    if (!decimal(values["control_size"], m.control.size) ||
        !decimal(values["chip_size"], m.chip.size) || !isSha256(m.control.sha256) ||
        !isSha256(m.chip.sha256) || !hex16(values["rom_crc"], m.romCrc) ||
        !hex16(values["chip_crc"], m.chipCrc)) {
        error = "a size, SHA-256 or CRC that is not written as this manifest format writes it";
        return false;
    }
    return true;
}

bool Covers(const ManifestFile& entry, std::string_view contents) {
    return entry.size == contents.size() && entry.sha256 == Sha256Hex(contents);
}

} // namespace pyx::signing
