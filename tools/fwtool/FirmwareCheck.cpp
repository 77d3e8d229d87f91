#include "FirmwareCheck.h"

#include "image/ChipImage.h"
#include "image/HexDigits.h"
#include "image/ProgramImage.h"
#include "image/FirmwareFacts.h"

#include <cstdio>
#include <cstring>
#include <iterator>
#include <map>
#include <vector>

namespace pyx::fwtool {

namespace {

namespace pl = pyx::firmware;

std::string hexText(std::uint32_t v, int digits) {
    char b[16];
    std::snprintf(b, sizeof b, "%0*X", digits, unsigned(v));
    return b;
}

std::string lineNo(std::size_t index) { return "line " + std::to_string(index + 1) + ": "; }

// count hexadecimal characters from 0-based position pos as a number (a bad digit counts as 0;
// the image loaders have refused such records already).
std::uint32_t field(const std::string& line, std::size_t pos, std::size_t count) {
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const int d = pos + i < line.size() ? hexDigitValue(line[pos + i]) : -1;
        v = v * 16 + std::uint32_t(d < 0 ? 0 : d);
    }
    return v;
}

// The two modules of the control firmware, in the order of the file: the top 16 KiB (boot code
// and vectors, written in rewrite mode only), then the main module (written in both modes).
struct Module {
    std::uint32_t first, last;
    const char* name;
};
constexpr Module kModules[] = {
    {pl::kTopModuleStart, 0xFFFFFFFFu, "the first module (top 16 KiB)"},
    {pl::kMainModuleStart, pl::kTopModuleStart - 1, "the second module (main)"},
};
constexpr std::size_t kModuleCount = sizeof kModules / sizeof kModules[0];

std::string rangeText(const Module& m) {
    return hexText(m.first, 8) + "h-" + hexText(m.last, 8) + "h";
}

// The S0 ... S7 structure: two modules, each with its data inside its range and its entry address
// at its start.
// The bytes the records so far have given: a later record that gives one of them again would
// silently overwrite what an earlier line put there, so the file says two things at once.
class GivenBytes {
public:
    // False with error set when [first, last] meets a range given before.
    bool give(std::uint32_t first, std::uint32_t last, std::size_t li, int digits,
              std::string& error) {
        auto next = ranges_.lower_bound(first);
        auto meets = [&](const auto& it) {
            return it != ranges_.end() && it->first <= last && it->second.last >= first;
        };
        auto hit = meets(next) ? next : ranges_.end();
        if (hit == ranges_.end() && next != ranges_.begin() && meets(std::prev(next)))
            hit = std::prev(next);
        if (hit != ranges_.end()) {
            error = lineNo(li) + "address " + hexText(first, digits) + "h-" +
                    hexText(last, digits) + "h overlaps bytes that line " +
                    std::to_string(hit->second.line + 1) + " gave (" +
                    hexText(hit->first, digits) + "h-" + hexText(hit->second.last, digits) + "h)";
            return false;
        }
        ranges_[first] = {last, li};
        return true;
    }

private:
    struct Given {
        std::uint32_t last;
        std::size_t line;
    };
    std::map<std::uint32_t, Given> ranges_;
};

bool checkModules(const std::vector<std::string>& lines, std::string& error) {
    GivenBytes given;
    std::size_t modules = 0;
    bool inModule = false;
    std::size_t dataRecords = 0;
    for (std::size_t li = 0; li < lines.size(); ++li) {
        const std::string& line = lines[li];
        if (line.empty() || line == "\x1A") continue;
        if (line.size() < 2 || line[0] != 'S') {
            error = lineNo(li) + "not an S-record";
            return false;
        }
        const Module& m = kModules[modules == 0 ? 0 : modules - 1];
        switch (line[1]) {
        case '0':
            if (inModule) {
                error = lineNo(li) + "S0 header inside " + m.name + ", which has no S7 end record";
                return false;
            }
            if (modules == kModuleCount) {
                error = lineNo(li) + "a third module; the control firmware has two: " +
                        rangeText(kModules[0]) + ", then " + rangeText(kModules[1]);
                return false;
            }
            ++modules;
            inModule = true;
            dataRecords = 0;
            break;
        case '3': {
            if (!inModule) {
                error = lineNo(li) + "data record outside a module (before its S0 or after its S7)";
                return false;
            }
            const std::uint32_t count = field(line, 2, 2);
            const std::uint32_t address = field(line, 4, 8);
            const std::uint64_t last = std::uint64_t(address) + (count > 5 ? count - 5 : 1) - 1;
            if (address < m.first || last > m.last) {
                error = lineNo(li) + "address " + hexText(address, 8) + "h outside " + m.name +
                        ", " + rangeText(m);
                return false;
            }
            if (count > 5 && !given.give(address, std::uint32_t(last), li, 8, error)) return false;
            ++dataRecords;
            break;
        }
        case '5':
            break;
        case '7': {
            if (!inModule) {
                error = lineNo(li) + "S7 end record without the S0 header of its module";
                return false;
            }
            const std::uint32_t entry = field(line, 4, 8);
            if (dataRecords == 0) {
                error = lineNo(li) + std::string(m.name) + " holds no data";
                return false;
            }
            if (entry != m.first) {
                error = lineNo(li) + "entry address " + hexText(entry, 8) + "h of " + m.name +
                        ", not " + hexText(m.first, 8) + "h";
                return false;
            }
            inModule = false;
            break;
        }
        default:
            error = lineNo(li) + "S" + line[1] +
                    " record; the control firmware is made of S0, S3 and S7 records";
            return false;
        }
    }
    if (inModule) {
        error = "end of file: " + std::string(kModules[modules - 1].name) +
                " has no S7 end record";
        return false;
    }
    if (modules != kModuleCount) {
        error = "end of file: " + std::to_string(modules) +
                " module(s); the control firmware has two: " + rangeText(kModules[0]) +
                ", then " + rangeText(kModules[1]);
        return false;
    }
    return true;
}

bool versionAt(const std::function<std::uint8_t(std::uint32_t)>& byteAt, std::uint32_t address,
               const char* marker, std::string& version, std::string& error) {
    version = versionAfterMarker(byteAt, address, marker);
    if (!version.empty()) return true;
    const std::size_t n = std::strlen(marker);
    bool markerThere = true;
    for (std::size_t i = 0; i < n; ++i)
        markerThere = markerThere && byteAt(address + std::uint32_t(i)) == std::uint8_t(marker[i]);
    error = markerThere ? "address " + hexText(address + std::uint32_t(n), 8) + "h: the version " +
                              "text after the marker is not " +
                              std::to_string(pl::kVersionLength) + " printable characters"
                        : "address " + hexText(address, 8) + "h: no version marker \"" + marker +
                              "\" (the R/W reads the version that follows it)";
    return false;
}

// Intel HEX lines as the chip write takes them: data records of 8 to 16 bytes inside the chip's
// memory, 16-bit addresses only, every record's checksum right.
bool checkChipRecords(const std::vector<std::string>& lines, std::string& error) {
    GivenBytes given;
    for (std::size_t li = 0; li < lines.size(); ++li) {
        const std::string& line = lines[li];
        if (line.empty() || line == "\x1A") continue;
        if (line[0] != ':' || line.size() < 11) {
            error = lineNo(li) + "not an Intel HEX record";
            return false;
        }
        const std::uint32_t count = field(line, 1, 2);
        const std::uint32_t address = field(line, 3, 4);
        const std::uint32_t type = field(line, 7, 2);
        if (line.size() < 11 + 2 * count) {
            error = lineNo(li) + "record shorter than its count";
            return false;
        }
        std::uint32_t sum = 0;
        for (std::size_t i = 0; i < 5 + count; ++i) sum += field(line, 1 + 2 * i, 2);
        if ((sum & 0xFF) != 0) {
            error = lineNo(li) + "checksum error";
            return false;
        }
        if (type == 0x00) {
            if (count < 8 || count > 16) {
                error = lineNo(li) + "data record of " + std::to_string(count) +
                        " bytes; the chip write takes records of 8 to 16 bytes only";
                return false;
            }
            if (address + count > pl::kChipDataBytes) {
                error = lineNo(li) + "address " + hexText(address, 4) + "h-" +
                        hexText(address + count - 1, 4) + "h beyond the chip's memory, 0000h-" +
                        hexText(pl::kChipDataBytes - 1, 4) + "h";
                return false;
            }
            if (!given.give(address, address + count - 1, li, 4, error)) return false;
        } else if ((type == 0x02 || type == 0x04) && field(line, 9, 4) != 0) {
            error = lineNo(li) + "extended address record; the chip takes 16-bit addresses only";
            return false;
        }
    }
    return true;
}

} // namespace

std::string versionAfterMarker(const std::function<std::uint8_t(std::uint32_t)>& byteAt,
                               std::uint32_t markerAddress, const char* marker) {
    const std::size_t markerLength = std::strlen(marker);
    for (std::size_t i = 0; i < markerLength; ++i)
        if (byteAt(markerAddress + std::uint32_t(i)) != std::uint8_t(marker[i])) return {};
    std::string version;
    for (std::size_t i = 0; i < pl::kVersionLength; ++i) {
        const std::uint8_t c = byteAt(markerAddress + std::uint32_t(markerLength + i));
        if (c < 0x20 || c > 0x7E) return {};
        version += char(c);
    }
    return version;
}

bool checkControlFirmware(std::string_view text, ControlFacts& facts, std::string& error) {
    ProgramImage image;
    image.SetTarget(5, 11); // as every update: RX231, 256 KiB
    image.ClearImage();
    std::string box;
    image.setMessageBox([&](const std::string& t) { box = t; });
    const auto lines = ProgramImage::SplitLines(text);
    if (!image.ParseSRecords(lines)) {
        error = image.LastError().empty() ? box : image.LastError();
        return false;
    }
    if (!checkModules(lines, error)) return false;
    if (!versionAt([&](std::uint32_t a) { return image.byteAt(a); }, pl::kRomInfoAddress,
                   pl::kRomInfoMarker, facts.version, error))
        return false;
    facts.crc = image.ImageCRC();
    facts.dataBytes = image.LoadedBytes();
    facts.blocksNormal = image.UsedBlockCount(true);
    facts.blocksRewrite = image.UsedBlockCount(false);
    return true;
}

bool checkChipFirmware(std::string_view text, ChipFacts& facts, std::string& error) {
    ChipImage chip;
    if (!chip.load(text)) {
        error = chip.error();
        return false;
    }
    if (!checkChipRecords(ProgramImage::SplitLines(text), error)) return false;
    if (!chip.hasData()) {
        error = "no data record";
        return false;
    }
    if (!versionAt([&](std::uint32_t a) { return chip.byteAt(a); }, pl::kChipInfoAddress,
                   pl::kChipInfoMarker, facts.version, error))
        return false;
    facts.crc = chip.crc();
    facts.dataBytes = chip.dataBytes();
    return true;
}

bool checkVersionsAgree(const ControlFacts& control, const ChipFacts& chip, std::string& error) {
    if (control.version.compare(0, 4, chip.version, 0, 4) == 0) return true;
    error = "chip version " + chip.version + " and ROM version " + control.version +
            " differ in their first four characters: every update with them would end NG";
    return false;
}

std::string carriedText(const ControlFacts& control, const ChipFacts& chip) {
    return "rom_version: " + control.version + "\nrom_crc: " + hexText(control.crc, 4) +
           "\nchip_version: " + chip.version + "\nchip_crc: " + hexText(chip.crc, 4) + "\n";
}

} // namespace pyx::fwtool
