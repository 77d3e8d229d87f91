#include "payloadgen/Payloads.h"

#include <cmath>
#include <cstdio>
#include <numbers>
#include <sstream>

namespace pyx::payload {

namespace {

constexpr std::uint32_t kRomStart = 0xFFFC0000u;
constexpr std::size_t kRomSize = 0x40000;

struct Region {
    std::uint32_t start;
    std::uint32_t length;
};

// Top module: boot code and the fixed vector table. 7552 bytes in 30 blocks.
const std::vector<Region> kTopRegions = {{0xFFFFC000u, 7424}, {0xFFFFFF80u, 128}};
// Main module: code, four constant tables and the product block. 57085 bytes in 226 blocks.
const std::vector<Region> kMainRegions = {{0xFFFC0000u, 56576}, {0xFFFE0000u, 112},
                                          {0xFFFE4000u, 112},   {0xFFFE8000u, 112},
                                          {0xFFFF0000u, 112},   {kRomInfoAddress, 61}};

// Small deterministic generator (xorshift32).
class Random {
public:
    explicit Random(std::uint32_t seed) : s_(seed ? seed : 0x9E3779B9u) {}
    std::uint32_t next() {
        s_ ^= s_ << 13;
        s_ ^= s_ >> 17;
        s_ ^= s_ << 5;
        return s_;
    }
    std::uint8_t byte() { return std::uint8_t(next() >> 24); }

private:
    std::uint32_t s_;
};

std::uint32_t seedOf(const std::string& text, std::uint32_t salt) {
    std::uint32_t h = 2166136261u ^ salt; // FNV-1a
    for (unsigned char c : text) h = (h ^ c) * 16777619u;
    return h;
}

std::string fixedVersion(const std::string& v) {
    std::string s = v.substr(0, kVersionLength);
    s.resize(kVersionLength, ' ');
    return s;
}

// Bytes that look like machine code: mostly opcodes from a small set followed by operands.
void fillCode(std::uint8_t* p, std::size_t n, Random& rnd) {
    static const std::uint8_t ops[] = {0xFB, 0xEF, 0x62, 0x71, 0x05, 0x3B, 0x7E, 0xE3,
                                       0xCF, 0xA0, 0x02, 0x21, 0x61, 0x2E, 0x7F, 0x75};
    std::size_t i = 0;
    while (i < n) {
        p[i++] = ops[rnd.next() % sizeof ops];
        const unsigned operands = rnd.next() % 4;
        for (unsigned k = 0; k < operands && i < n; ++k) p[i++] = rnd.byte();
    }
}

void put(std::vector<std::uint8_t>& mem, std::size_t offset, const std::string& text) {
    for (std::size_t i = 0; i < text.size(); ++i) mem[offset + i] = std::uint8_t(text[i]);
}

std::string hex2(unsigned v) {
    char b[3];
    std::snprintf(b, sizeof b, "%02X", v & 0xFF);
    return b;
}

// One record line (without its type), count/address/data bytes followed by the checksum.
std::string sRecord(const char* type, const std::vector<std::uint8_t>& body) {
    unsigned sum = 0;
    std::string line = type;
    for (auto b : body) {
        sum += b;
        line += hex2(b);
    }
    line += hex2(~sum & 0xFF);
    return line + "\r\n";
}

std::vector<std::uint8_t> address32(std::uint32_t a) {
    return {std::uint8_t(a >> 24), std::uint8_t(a >> 16), std::uint8_t(a >> 8), std::uint8_t(a)};
}

std::string sModule(const std::string& name, std::uint32_t entry,
                    const std::vector<Region>& regions, const std::vector<std::uint8_t>& rom) {
    std::string out;
    std::vector<std::uint8_t> header = {0, 0, 0};
    header.insert(header.end(), name.begin(), name.end());
    header[0] = std::uint8_t(header.size()); // count: address (2) + name + checksum (1)
    out += sRecord("S0", header);
    for (const Region& r : regions) {
        for (std::uint32_t off = 0; off < r.length; off += 16) {
            const std::uint32_t n = std::min<std::uint32_t>(16, r.length - off);
            const std::uint32_t a = r.start + off;
            std::vector<std::uint8_t> body = {std::uint8_t(n + 5)};
            const auto addr = address32(a);
            body.insert(body.end(), addr.begin(), addr.end());
            body.insert(body.end(), rom.begin() + (a - kRomStart),
                        rom.begin() + (a - kRomStart) + n);
            out += sRecord("S3", body);
        }
    }
    std::vector<std::uint8_t> end = {5};
    const auto addr = address32(entry);
    end.insert(end.end(), addr.begin(), addr.end());
    out += sRecord("S7", end);
    return out;
}

std::string hexRecord(unsigned type, unsigned address, const std::uint8_t* data, std::size_t n) {
    unsigned sum = unsigned(n) + (address >> 8) + (address & 0xFF) + type;
    std::string line = ":" + hex2(unsigned(n)) + hex2(address >> 8) + hex2(address) + hex2(type);
    for (std::size_t i = 0; i < n; ++i) {
        sum += data[i];
        line += hex2(data[i]);
    }
    line += hex2((0x100 - (sum & 0xFF)) & 0xFF);
    return line + "\r\n";
}

void appendLe16(std::vector<std::uint8_t>& v, unsigned x) {
    v.push_back(std::uint8_t(x));
    v.push_back(std::uint8_t(x >> 8));
}
void appendLe32(std::vector<std::uint8_t>& v, std::uint32_t x) {
    appendLe16(v, x & 0xFFFF);
    appendLe16(v, x >> 16);
}

// A WAVE file (mono, 16-bit PCM, 22050 Hz) from a sample function of time in seconds.
template <typename F> std::vector<std::uint8_t> makeWav(double seconds, F sample) {
    constexpr unsigned rate = 22050;
    const unsigned frames = unsigned(seconds * rate);
    std::vector<std::uint8_t> v;
    v.reserve(44 + std::size_t(frames) * 2); // the header, then the samples
    // Byte by byte: GCC 12 takes a range insert into the empty vector for an overflow.
    auto tag = [&](const char* t) {
        for (int i = 0; i < 4; ++i) v.push_back(std::uint8_t(t[i]));
    };
    tag("RIFF");
    appendLe32(v, 36 + frames * 2);
    tag("WAVE");
    tag("fmt ");
    appendLe32(v, 16);
    appendLe16(v, 1); // PCM
    appendLe16(v, 1); // mono
    appendLe32(v, rate);
    appendLe32(v, rate * 2);
    appendLe16(v, 2);
    appendLe16(v, 16);
    tag("data");
    appendLe32(v, frames * 2);
    for (unsigned i = 0; i < frames; ++i) {
        double s = sample(double(i) / rate);
        s = std::max(-1.0, std::min(1.0, s));
        appendLe16(v, unsigned(std::int16_t(std::lround(s * 24000))) & 0xFFFF);
    }
    return v;
}

} // namespace

std::vector<std::uint8_t> controlFirmwareRom(const std::string& romVersion) {
    const std::string version = fixedVersion(romVersion);
    std::vector<std::uint8_t> rom(kRomSize, 0xFF);
    Random rnd(seedOf(version, 0x524F4D00u));
    for (const auto* regions : {&kTopRegions, &kMainRegions})
        for (const Region& r : *regions) fillCode(&rom[r.start - kRomStart], r.length, rnd);

    // Fixed vector table FFFFFF80h-FFFFFFFFh: 32 handler addresses in the boot code, the last one
    // (reset) at its start.
    for (int i = 0; i < 32; ++i) {
        const std::uint32_t target = i == 31 ? kTopModuleStart : 0xFFFFC100u + 0x40u * i;
        for (int k = 0; k < 4; ++k)
            rom[0xFFFFFF80u - kRomStart + 4 * i + k] = std::uint8_t(target >> (8 * k));
    }
    // Constant tables: ascending words.
    for (const Region& r : kMainRegions) {
        if (r.length != 112) continue;
        for (std::uint32_t i = 0; i < r.length; ++i)
            rom[r.start - kRomStart + i] = std::uint8_t((i & 1) ? i / 2 : (r.start >> 12) + i);
    }
    // Product block: marker, version, then zero padding.
    const std::size_t info = kRomInfoAddress - kRomStart;
    std::fill(rom.begin() + info, rom.begin() + info + 61, 0x00);
    put(rom, info, kRomInfoMarker);
    put(rom, kRomVersionAddress - kRomStart, version);
    return rom;
}

std::string controlFirmwareMot(const std::string& romVersion) {
    const auto rom = controlFirmwareRom(romVersion);
    return sModule("PYXRWTOP", kTopModuleStart, kTopRegions, rom) +
           sModule("PYXRWMAIN", kMainModuleStart, kMainRegions, rom);
}

std::vector<std::uint8_t> chipFirmwareMemory(const std::string& chipVersion) {
    const std::string version = fixedVersion(chipVersion);
    std::vector<std::uint8_t> mem(kChipDataBytes);
    Random rnd(seedOf(version, 0x43484900u));
    fillCode(mem.data(), mem.size(), rnd);
    // Reset and interrupt vectors: 2-byte addresses into the code.
    for (unsigned i = 0; i < 0x40; i += 2) {
        const unsigned target = 0x0200 + 0x20 * i;
        mem[i] = std::uint8_t(target >> 8);
        mem[i + 1] = std::uint8_t(target);
    }
    std::fill(mem.begin() + kChipInfoAddress, mem.begin() + kChipInfoAddress + 32, 0x00);
    put(mem, kChipInfoAddress, kChipInfoMarker);
    put(mem, kChipVersionAddress, version);
    return mem;
}

std::string chipFirmwareHex(const std::string& chipVersion) {
    const auto mem = chipFirmwareMemory(chipVersion);
    const std::uint8_t upper[2] = {0, 0};
    std::string out = hexRecord(0x04, 0, upper, 2);
    for (std::size_t a = 0; a < mem.size(); a += 16)
        out += hexRecord(0x00, unsigned(a), &mem[a], std::min<std::size_t>(16, mem.size() - a));
    const std::uint8_t start[4] = {0, 0, 0, 0};
    out += hexRecord(0x05, 0, start, 4);
    out += hexRecord(0x01, 0, nullptr, 0);
    return out;
}

std::vector<std::uint8_t> ringWav() {
    // A three-note chime, each note fading out.
    return makeWav(0.6, [](double t) {
        static const double notes[] = {1318.5, 1046.5, 1568.0};
        const int k = std::min(2, int(t / 0.2));
        const double u = t - 0.2 * k;
        return 0.8 * std::exp(-u * 9.0) * std::sin(2 * std::numbers::pi * notes[k] * u);
    });
}

std::vector<std::uint8_t> alarmWav() {
    // Four harsh beeps alternating between two pitches.
    return makeWav(0.8, [](double t) {
        const int k = int(t / 0.2);
        const double u = t - 0.2 * k;
        if (u > 0.15) return 0.0;
        const double f = (k % 2) ? 440.0 : 660.0;
        return std::sin(2 * std::numbers::pi * f * t) >= 0 ? 0.6 : -0.6;
    });
}

std::string chipStyleSheet() {
    // Dark, but every text stands out from what lies under it by at least 4.5:1, disabled
    // controls are dimmed and framed with dashes, and the spin boxes keep visible arrows.
    return "/* PYX chip updater style */\n"
           "QWidget { background-color: #1f2a36; color: #e8eef4; font-size: 10pt; }\n"
           "QWidget:disabled { color: #9aa6b3; }\n"
           "QPushButton { background-color: #2f6fa3; color: #ffffff; border: 1px solid #4b8cc2;"
           " border-radius: 4px; padding: 4px 14px; }\n"
           "QPushButton:hover { background-color: #2a6496; }\n"
           "QPushButton:disabled { background-color: #2a3540; color: #9aa6b3;"
           " border: 1px dashed #56626e; }\n"
           "QPlainTextEdit, QTextEdit, QLineEdit, QSpinBox, QComboBox, QTableWidget {"
           " background-color: #0f1720; color: #d8e2ec; border: 1px solid #3a4652; }\n"
           "QLineEdit:disabled, QSpinBox:disabled, QComboBox:disabled { background-color: #2a3540;"
           " color: #a9b4bf; border: 1px dashed #56626e; }\n"
           "QSpinBox { padding-right: 16px; }\n"
           "QSpinBox::up-button, QSpinBox::down-button { subcontrol-origin: border; width: 16px;"
           " background-color: #34495e; border-left: 1px solid #3a4652; }\n"
           "QSpinBox::up-button { subcontrol-position: top right; }\n"
           "QSpinBox::down-button { subcontrol-position: bottom right; }\n"
           "QSpinBox::up-arrow { image: url(:/STYLE/arrow-up.xpm); width: 9px; height: 5px; }\n"
           "QSpinBox::down-arrow { image: url(:/STYLE/arrow-down.xpm); width: 9px; height: 5px; }\n"
           "QSpinBox::up-button:disabled, QSpinBox::down-button:disabled {"
           " background-color: #2a3540; }\n"
           "QSpinBox::up-arrow:disabled { image: url(:/STYLE/arrow-up-disabled.xpm); }\n"
           "QSpinBox::down-arrow:disabled { image: url(:/STYLE/arrow-down-disabled.xpm); }\n"
           "QRadioButton:disabled, QCheckBox:disabled, QGroupBox:disabled, QLabel:disabled {"
           " color: #9aa6b3; }\n"
           "QHeaderView::section { background-color: #2a3540; color: #e8eef4;"
           " border: 1px solid #3a4652; }\n"
           "QProgressBar { border: 1px solid #3a4652; border-radius: 3px; text-align: center;"
           " background-color: #0f1720; color: #e8eef4; }\n"
           "QProgressBar::chunk { background-color: #25704a; }\n"
           "QLabel { background: transparent; }\n";
}

std::string chipArrowXpm(bool up, const std::string& colour) {
    // A 9 x 5 triangle, point up or down, in one colour on a clear ground.
    std::string xpm = "/* XPM */\nstatic const char* arrow[] = {\n\"9 5 2 1\",\n\"  c None\",\n\". c " +
                      colour + "\",\n";
    for (int row = 0; row < 5; ++row) {
        const int r = up ? row : 4 - row; // row r of an upward arrow is 2r + 1 wide
        std::string line(9, ' ');
        for (int x = 4 - r; x <= 4 + r; ++x) line[std::size_t(x)] = '.';
        xpm += "\"" + line + (row < 4 ? "\",\n" : "\"\n");
    }
    return xpm + "};\n";
}

std::vector<PayloadFile> chipStyleFiles() {
    return {{"chip.qss", chipStyleSheet()},
            {"arrow-up.xpm", chipArrowXpm(true, "#e8eef4")},
            {"arrow-down.xpm", chipArrowXpm(false, "#e8eef4")},
            {"arrow-up-disabled.xpm", chipArrowXpm(true, "#7d8996")},
            {"arrow-down-disabled.xpm", chipArrowXpm(false, "#7d8996")}};
}

std::vector<PayloadFile> firmwareFiles() {
    return {{"control.mot", controlFirmwareMot(kNewRomVersion)},
            {"chip.hex", chipFirmwareHex(kNewChipVersion)},
            {"control-old.mot", controlFirmwareMot(kOldRomVersion)},
            {"chip-old.hex", chipFirmwareHex(kOldChipVersion)}};
}

std::vector<PayloadFile> allFiles() {
    auto files = firmwareFiles();
    const auto ring = ringWav();
    const auto alarm = alarmWav();
    files.emplace_back("Sound_ring5.wav", std::string(ring.begin(), ring.end()));
    files.emplace_back("Sound_alarm1.wav", std::string(alarm.begin(), alarm.end()));
    for (auto& f : chipStyleFiles()) files.push_back(std::move(f));
    return files;
}

namespace {

// text as a C++ string literal, one line of the text to a line of source.
std::string literal(const std::string& text) {
    std::string out = "    \"";
    for (std::size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '\r') {
            out += "\\r";
        } else if (c == '\n') {
            out += "\\n\"";
            if (i + 1 < text.size()) out += "\n    \"";
        } else if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c < 0x20 || c >= 0x7F) {
            char octal[5];
            std::snprintf(octal, sizeof octal, "\\%03o", c);
            out += octal;
        } else {
            out += char(c);
        }
    }
    if (text.empty() || text.back() != '\n') out += '"';
    return out;
}

} // namespace

std::string firmwareSource() {
    const auto files = firmwareFiles();
    std::string out = "// Written by pyx-payloadgen: the generated firmware files, embedded.\n"
                      "#include \"image/GeneratedFirmware.h\"\n\n"
                      "namespace pyx::firmware {\n\nnamespace {\n\n";
    for (std::size_t i = 0; i < files.size(); ++i)
        out += "constexpr char kText" + std::to_string(i) + "[] =\n" + literal(files[i].second) +
               ";\n\n";
    out += "const FirmwareText kFiles[] = {\n";
    for (std::size_t i = 0; i < files.size(); ++i) {
        const std::string text = "kText" + std::to_string(i);
        out += "    {\"" + files[i].first + "\", {" + text + ", sizeof " + text + " - 1}},\n";
    }
    out += "};\n\n} // namespace\n\n"
           "std::span<const FirmwareText> generatedFirmwareFiles() {\n    return kFiles;\n}\n\n"
           "std::string_view generatedFirmware(std::string_view name) {\n"
           "    for (const FirmwareText& f : kFiles)\n"
           "        if (name == f.name) return f.text;\n"
           "    return {};\n}\n\n"
           "} // namespace pyx::firmware\n";
    return out;
}

} // namespace pyx::payload
