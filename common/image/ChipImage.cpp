#include "image/ChipImage.h"

#include "checksum/Checksums.h"
#include "fs/BoundedRead.h"
#include "image/HexDigits.h"

#include <algorithm>
#include <fstream>
#include <iterator>

namespace pyx {

namespace {

// Value of the hexadecimal characters at 1-based positions pos .. pos+len-1 of s (which holds
// them); false when one of them is not a hexadecimal digit.
bool hexField(std::string_view s, std::size_t pos, std::size_t len, std::uint32_t& out) {
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < len; ++i) {
        const int d = hexDigitValue(s[pos - 1 + i]);
        if (d < 0) return false;
        v = (v << 4) | std::uint32_t(d);
    }
    out = v;
    return true;
}

constexpr char kBadCharacter[] = "16進数でない文字があります";
constexpr char kTooShort[] = "行が短すぎます";

} // namespace

bool ChipImage::failAt(std::size_t lineNo, const char* why) {
    error_ =
        "チップファームウェアデータの " + std::to_string(lineNo) + " 行目が不正です（" + why + "）";
    errorLine_ = lineNo;
    lines_.clear();
    memory_.clear();
    size_ = records_ = dataBytes_ = 0;
    lowest_ = highest_ = 0;
    return false;
}

bool ChipImage::load(std::string_view text) {
    lines_.clear();
    memory_.assign(0x10000 + 16, 0xFF);
    size_ = text.size();
    records_ = dataBytes_ = 0;
    lowest_ = 0xFFFFFFFFu;
    highest_ = 0;
    fitsIn64K_ = true;
    error_.clear();
    errorLine_ = 0;

    std::uint32_t extended = 0; // base from type 02/04 records, for fitsIn64K only
    std::size_t pos = 0;
    std::size_t lineNo = 0;
    while (pos < text.size()) {
        ++lineNo;
        const std::size_t lf = text.find('\n', pos);
        const std::size_t end = lf == std::string_view::npos ? text.size() : lf + 1;
        const std::string_view line = text.substr(pos, end - pos);
        pos = end;

        Line l;
        l.length = line.size();
        if (line.size() > 4 && line[0] == ':') {
            std::string_view fields = line;
            while (!fields.empty() && (fields.back() == '\n' || fields.back() == '\r'))
                fields.remove_suffix(1);
            if (fields.size() < 9) return failAt(lineNo, kTooShort);
            std::uint32_t count, address, type;
            if (!hexField(fields, 2, 2, count) || !hexField(fields, 4, 4, address) ||
                !hexField(fields, 8, 2, type))
                return failAt(lineNo, kBadCharacter);
            if (fields.size() < 9 + 2 * std::size_t(count)) return failAt(lineNo, kTooShort);
            std::array<std::uint8_t, 255> bytes{};
            for (std::size_t i = 0; i < count; ++i) {
                std::uint32_t b;
                if (!hexField(fields, 10 + 2 * i, 2, b)) return failAt(lineNo, kBadCharacter);
                bytes[i] = std::uint8_t(b);
            }

            if (type == 0x02 && count >= 2) extended = ((bytes[0] << 8) | bytes[1]) * 16u;
            if (type == 0x04 && count >= 2)
                extended = std::uint32_t((bytes[0] << 8) | bytes[1]) << 16;
            if (type == 0x00 && count > 0 && extended + address + count - 1 > 0xFFFF)
                fitsIn64K_ = false;

            if (type == 0x00 && count >= 8 && count <= 16) {
                l.taken = true;
                l.address = std::uint16_t(address);
                l.count = std::uint8_t(count);
                for (std::size_t i = 0; i < count; ++i) {
                    l.data[i] = bytes[i];
                    memory_[address + i] = bytes[i];
                }
                ++records_;
                dataBytes_ += count;
                lowest_ = std::min(lowest_, address);
                highest_ = std::max(highest_, address + count - 1);
            }
        }
        lines_.push_back(l);
    }
    if (dataBytes_ == 0) lowest_ = highest_ = 0;
    return true;
}

bool ChipImage::loadFile(const std::string& path) {
    std::string text, why;
    if (ReadFileAtMost(path, kMaxFileBytes, text, why) != ReadOutcome::Read) {
        error_ = "cannot read " + path + " (" + why + ")";
        errorLine_ = 0;
        return false;
    }
    if (CountLines(text) > kMaxLines) {
        error_ = "too many lines (at most " + std::to_string(kMaxLines) + "): " + path;
        errorLine_ = 0;
        return false;
    }
    return load(text);
}

std::uint16_t ChipImage::crc() const {
    if (!hasData()) return Crc16X25(nullptr, 0);
    return Crc16X25(memory_.data() + lowest_, highest_ - lowest_ + 1);
}

} // namespace pyx
