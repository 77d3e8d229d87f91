// The chip firmware image: Intel HEX text, cut into lines as the chip write reads it. Each line
// keeps its length (for the progress bar) and, when it is a data record of 8 to 16 bytes, the
// 16-bit address and the data padded with 00h to 16 bytes. Extended-address, start-address and
// end records are kept as lines without a record, so addresses stay 16-bit. The record checksum is
// not examined. A line with a character that is not a hexadecimal digit in its count, address,
// type or data field, or one too short for its fields, makes the whole load fail before anything
// is written, with the line number in the error.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pyx {

class ChipImage {
public:
    struct Line {
        std::size_t length = 0; // characters of the line, its line feed included
        bool taken = false;     // a data record of 8 to 16 bytes: written to the chip
        std::uint16_t address = 0;
        std::uint8_t count = 0;              // data bytes in the record
        std::array<std::uint8_t, 16> data{}; // the data, padded with 00h
    };

    // Chip firmware files larger than this, or of more lines, are refused as they are read.
    static constexpr std::size_t kMaxFileBytes = 16u << 20;
    static constexpr std::size_t kMaxLines = 1u << 20;

    // Parses the whole text. On failure the image is empty and error() tells why.
    bool load(std::string_view text);
    bool loadFile(const std::string& path);

    const std::string& error() const { return error_; }
    // 1-based number of the line that made the load fail, 0 when none did.
    std::size_t errorLine() const { return errorLine_; }

    const std::vector<Line>& lines() const { return lines_; }
    // Characters in the whole text (the progress range of the chip write).
    std::size_t size() const { return size_; }
    // Number of lines with a record taken.
    std::size_t recordCount() const { return records_; }

    // The chip memory the taken records fill (without their 00h padding).
    bool hasData() const { return dataBytes_ > 0; }
    std::size_t dataBytes() const { return dataBytes_; }
    std::uint32_t lowestAddress() const { return lowest_; }
    std::uint32_t highestAddress() const { return highest_; }
    // FFh where no record put data.
    std::uint8_t byteAt(std::uint32_t address) const {
        return address < memory_.size() ? memory_[address] : 0xFF;
    }
    // CRC-16/X-25 over the memory from the lowest to the highest data address.
    std::uint16_t crc() const;
    // False when extended-address records (types 02 and 04) put a data record above FFFFh in
    // the file's own addressing, which the chip write ignores.
    bool fitsIn64K() const { return fitsIn64K_; }

private:
    bool failAt(std::size_t lineNo, const char* why);

    std::vector<Line> lines_;
    std::vector<std::uint8_t> memory_;
    std::size_t size_ = 0;
    std::size_t records_ = 0;
    std::size_t dataBytes_ = 0;
    std::uint32_t lowest_ = 0, highest_ = 0;
    bool fitsIn64K_ = true;
    std::string error_;
    std::size_t errorLine_ = 0;
};

} // namespace pyx
