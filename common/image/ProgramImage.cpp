#include "image/ProgramImage.h"

#include "checksum/Checksums.h"
#include "fs/BoundedRead.h"
#include "image/HexDigits.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>

namespace pyx {

namespace {

// The hexadecimal value of the characters at 1-based positions pos .. pos+len-1. The caller has
// checked that the line holds them.
std::uint32_t field(const std::string& line, std::size_t pos, std::size_t len) {
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < len; ++i) {
        const int d = hexDigitValue(line[pos - 1 + i]);
        v = (v << 4) | std::uint32_t(d < 0 ? 0 : d); // any other character counts as 0
    }
    return v;
}

std::string lineText(std::size_t index) {
    return "line " + std::to_string(index + 1);
}

std::string hex(std::uint32_t v, int digits) {
    char b[16];
    std::snprintf(b, sizeof b, "%0*X", digits, v);
    return b;
}

} // namespace

ProgramImage::ProgramImage() {
    SetTarget(5, 11);
    ClearImage();
}

void ProgramImage::SetTarget(int cpuType, int romSizeCode) {
    cpuType_ = cpuType;
    romSizeCode_ = romSizeCode;
    switch (cpuType) {
    case 6:
        deviceCode_ = "7505";
        break;
    case 7:
        deviceCode_ = "7n05";
        break;
    default:
        deviceCode_ = "8a02";
        break; // type 5; the settings hold no other type
    }
    switch (romSizeCode) {
    case 5:
        romStart_ = 0xFFFF8000u;
        break;
    case 6:
        romStart_ = 0xFFFF4000u;
        break;
    case 8:
        romStart_ = 0xFFFE8000u;
        break;
    case 9:
        romStart_ = 0xFFFE0000u;
        break;
    case 11:
        romStart_ = 0xFFFC0000u;
        break;
    case 13:
        romStart_ = 0xFFFA0000u;
        break;
    case 14:
        romStart_ = 0xFFF80000u;
        break;
    case 15:
        romStart_ = 0xFFF40000u;
        break;
    case 16:
        romStart_ = 0xFFF00000u;
        break;
    case 17:
        romStart_ = 0xFFE80000u;
        break;
    case 18:
        romStart_ = 0xFFE00000u;
        break;
    default:
        romStart_ = 0xFFFF0000u;
        break; // 0-4, 7, 10, 12 and anything else
    }
    romEnd_ = 0xFFFFFFFFu;
    crcEnd_ = 0xFFFFBFFFu;
}

void ProgramImage::ClearImage() {
    image_.assign(std::size_t(romEnd_ - romStart_) + 1, 0xFF);
    imageLoaded_ = false;
}

std::vector<std::string> ProgramImage::SplitLines(std::string_view text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\n' && text[i] != '\r') continue;
        lines.emplace_back(text.substr(start, i - start));
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        start = i + 1;
    }
    if (start < text.size()) lines.emplace_back(text.substr(start));
    return lines;
}

void ProgramImage::fail(std::size_t lineIndex, const std::string& why) {
    if (lastError_.empty()) lastError_ = lineText(lineIndex) + ": " + why;
}

// Places one valid record. Only its first address decides whether it is in the area; the bytes
// that would lie past the end of the area make it out of range as a whole, so nothing is ever
// written past the image. The image grows up to the area's size when a SetTarget enlarged the
// area without ClearImage.
ProgramImage::Placed ProgramImage::place(std::uint32_t address,
                                         const std::vector<std::uint8_t>& data,
                                         std::size_t& total) {
    if (address < romStart_ || address > romEnd_) {
        if ((address & 0x000FFF00u) == 0x000FFF00u) return Placed::Skipped;
        return Placed::OutOfRange;
    }
    const std::uint64_t offset = address - romStart_;
    const std::uint64_t areaSize = std::uint64_t(romEnd_ - romStart_) + 1;
    if (offset + data.size() > areaSize) return Placed::OutOfRange;
    if (offset + data.size() > image_.size()) image_.resize(offset + data.size(), 0xFF);
    std::copy(data.begin(), data.end(), image_.begin() + std::ptrdiff_t(offset));
    total += data.size();
    return Placed::Stored;
}

void ProgramImage::finishLoad(bool ok, std::size_t total, std::uint8_t fillOnFailure) {
    if (!ok) {
        std::fill(image_.begin(), image_.end(), fillOnFailure);
        imageLoaded_ = false;
        loadedBytes_ = 0;
        return;
    }
    loadedBytes_ = total;
    if (total > 0) log(std::string(kLoadedText) + "[" + std::to_string(total) + "Bytes]");
}

bool ProgramImage::ParseSRecords(const std::vector<std::string>& lines) {
    std::fill(image_.begin(), image_.end(), 0xFF);
    lastError_.clear();
    bool ok = true;
    std::size_t total = 0;
    std::vector<std::uint8_t> data;

    for (std::size_t li = 0; li < lines.size(); ++li) {
        const std::string& line = lines[li];
        if (line.size() < 2 || line[0] != 'S' || (line[1] != '2' && line[1] != '3')) continue;
        const std::size_t addrBytes = line[1] == '2' ? 3 : 4;
        const std::size_t addrChars = 2 * addrBytes;
        if (line.size() < 4 + addrChars) {
            ok = false;
            fail(li, "record shorter than its fields");
            continue;
        }
        const std::uint32_t count = field(line, 3, 2);
        if (count < addrBytes + 1) {
            ok = false;
            fail(li, "record count too small");
            continue;
        }
        const std::size_t dataLen = count - addrBytes - 1;
        const std::size_t dataPos = 5 + addrChars;
        if (line.size() < dataPos - 1 + 2 * dataLen + 2) {
            ok = false;
            fail(li, "record shorter than its count");
            continue;
        }
        const std::uint32_t address = field(line, 5, addrChars);
        std::uint32_t sum = count;
        for (std::size_t i = 0; i < addrBytes; ++i) sum += (address >> (8 * i)) & 0xFF;
        data.resize(dataLen);
        for (std::size_t i = 0; i < dataLen; ++i) {
            data[i] = std::uint8_t(field(line, dataPos + 2 * i, 2));
            sum += data[i];
        }
        sum += field(line, dataPos + 2 * dataLen, 2) + 1;
        if ((sum & 0xFF) != 0) {
            ok = false;
            fail(li, "checksum error");
            continue;
        }
        const Placed placed = place(address, data, total);
        if (placed == Placed::OutOfRange) {
            ok = false;
            fail(li, "address " + hex(address, 8) + " outside the ROM area");
            if (messageBox_) messageBox_(kOutOfRangeText);
            break;
        }
    }
    finishLoad(ok, total, 0xFF);
    return ok;
}

bool ProgramImage::ParseIntelHex(const std::vector<std::string>& lines) {
    lastError_.clear();
    bool ok = true;
    std::size_t total = 0;
    std::uint32_t base = 0;
    std::vector<std::uint8_t> data;

    for (std::size_t li = 0; li < lines.size(); ++li) {
        const std::string& line = lines[li];
        if (line.empty()) continue; // a blank line carries no record
        if (line.size() < 9) {
            ok = false;
            fail(li, "record shorter than its fields");
            continue;
        }
        const std::uint32_t n = field(line, 2, 2);
        const std::uint32_t offset16 = field(line, 4, 4);
        const std::uint32_t type = field(line, 8, 2);
        if (n > 128 || (type != 0x00 && type != 0x02)) continue;
        std::uint32_t sum = n + (offset16 >> 8) + (offset16 & 0xFF) + type;

        if (type == 0x02) {
            if (line.size() < 15) {
                ok = false;
                fail(li, "record shorter than its fields");
                continue;
            }
            const std::uint32_t segment = field(line, 10, 4);
            sum += (segment >> 8) + (segment & 0xFF) + field(line, 14, 2);
            if ((sum & 0xFF) != 0) {
                ok = false;
                fail(li, "checksum error");
                continue;
            }
            base = segment * 16;
            continue;
        }

        if (line.size() < 9 + 2 * std::size_t(n) + 2) {
            ok = false;
            fail(li, "record shorter than its count");
            continue;
        }
        data.resize(n);
        for (std::size_t i = 0; i < n; ++i) {
            data[i] = std::uint8_t(field(line, 10 + 2 * i, 2));
            sum += data[i];
        }
        sum += field(line, 10 + 2 * std::size_t(n), 2);
        if ((sum & 0xFF) != 0) {
            ok = false;
            fail(li, "checksum error");
            continue;
        }
        const std::uint32_t address = base + offset16;
        if (place(address, data, total) == Placed::OutOfRange) {
            ok = false;
            fail(li, "address " + hex(address, 8) + " outside the ROM area");
            if (messageBox_) messageBox_(kOutOfRangeText);
            break;
        }
    }
    finishLoad(ok, total, 0x00);
    return ok;
}

bool ProgramImage::loadFile(const std::string& path, bool mot) {
    // The text of the largest ROM is a few MB; a bigger file (or a device, or a file of empty
    // lines, each of which would cost memory many times its size) is refused as it is read.
    std::string text, why;
    const ReadOutcome read = ReadFileAtMost(path, kMaxFileBytes, text, why);
    if (read == ReadOutcome::Unreadable) {
        lastError_ = "cannot read " + path + " (" + why + ")";
        return false;
    }
    if (read == ReadOutcome::TooLarge) {
        lastError_ = "file too large: " + path;
        finishLoad(false, 0, mot ? 0xFF : 0x00);
        return false;
    }
    return loadText(path, text, mot);
}

bool ProgramImage::loadText(const std::string& path, std::string_view text, bool mot) {
    if (text.size() > kMaxFileBytes || CountLines(std::string(text)) > kMaxLines) {
        lastError_ = text.size() > kMaxFileBytes
                         ? "file too large: " + path
                         : "too many lines (at most " + std::to_string(kMaxLines) + "): " + path;
        finishLoad(false, 0, mot ? 0xFF : 0x00);
        return false;
    }
    const auto lines = SplitLines(text);
    bool ok = mot ? ParseSRecords(lines) : ParseIntelHex(lines);
    // A file without a single data byte for the ROM area is no image: taking it would erase the
    // R/W's program and write nothing back.
    if (ok && loadedBytes_ == 0) {
        lastError_ = "no data for the ROM area in " + path;
        finishLoad(false, 0, mot ? 0xFF : 0x00);
        ok = false;
    }
    if (ok) imageLoaded_ = true;
    return ok;
}

bool ProgramImage::LoadMotFile(const std::string& path) {
    return loadFile(path, true);
}

bool ProgramImage::LoadHexFile(const std::string& path) {
    return loadFile(path, false);
}

std::optional<bool> ProgramImage::ImageFileKind(const std::string& path) {
    const auto slash = path.find_last_of("/\\");
    const auto dot = path.find_last_of('.');
    std::string ext;
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash))
        ext = path.substr(dot);
    for (char& c : ext)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    if (ext == ".HEX") return false;
    if (ext == ".MOT") return true;
    return std::nullopt;
}

bool ProgramImage::LoadImageFile(const std::string& path) {
    const auto mot = ImageFileKind(path);
    if (!mot) return false;
    const bool ok = loadFile(path, *mot);
    log("CRC: " + hex(ImageCRC(), 4));
    return ok;
}

bool ProgramImage::LoadImageText(const std::string& path, std::string_view text) {
    const auto mot = ImageFileKind(path);
    if (!mot) return false;
    const bool ok = loadText(path, text, *mot);
    log("CRC: " + hex(ImageCRC(), 4));
    return ok;
}

std::uint16_t ProgramImage::ImageCRC() const {
    if (crcEnd_ < romStart_) return Crc16X25Final(Crc16X25Init);
    const std::size_t length = std::size_t(crcEnd_ - romStart_) + 1;
    const std::size_t held = std::min(length, image_.size());
    std::uint16_t crc = Crc16X25Update(Crc16X25Init, image_.data(), held);
    // Addresses the image does not hold read as erased flash.
    static const auto erased = [] {
        std::array<std::uint8_t, 256> a;
        a.fill(0xFF);
        return a;
    }();
    for (std::size_t rest = length - held; rest > 0;) {
        const std::size_t n = std::min(rest, erased.size());
        crc = Crc16X25Update(crc, erased.data(), n);
        rest -= n;
    }
    return Crc16X25Final(crc);
}

bool ProgramImage::IsBlockUsed(const std::uint8_t* block) {
    for (std::size_t i = 0; i < kBlockSize; ++i)
        if (block[i] != 0xFF) return true;
    return false;
}

std::uint8_t ProgramImage::byteAt(std::uint32_t address) const {
    if (address < romStart_) return 0xFF;
    const std::size_t offset = address - romStart_;
    return offset < image_.size() ? image_[offset] : 0xFF;
}

ProgramImage::Block ProgramImage::blockAt(std::uint32_t address) const {
    Block b;
    b.fill(0xFF);
    for (std::size_t i = 0; i < kBlockSize; ++i) {
        const std::uint64_t a = std::uint64_t(address) + i;
        if (a > 0xFFFFFFFFu) break;
        b[i] = byteAt(std::uint32_t(a));
    }
    return b;
}

std::size_t ProgramImage::BlockCount(bool normalMode) const {
    std::uint64_t bytes = std::uint64_t(romEnd_ - romStart_) + 1;
    if (normalMode) bytes = bytes > 0x4000 ? bytes - 0x4000 : 0;
    return std::size_t(bytes / kBlockSize);
}

std::size_t ProgramImage::UsedBlockCount(bool normalMode) const {
    std::size_t used = 0;
    const std::size_t n = BlockCount(normalMode);
    for (std::size_t i = 0; i < n; ++i)
        if (IsBlockUsed(blockAt(romStart_ + std::uint32_t(i * kBlockSize)))) ++used;
    return used;
}

} // namespace pyx
