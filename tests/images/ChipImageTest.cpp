// The chip firmware image as the chip write reads it: lines, records taken, padding, progress
// lengths, and lines that must stop the write before anything is sent.
#include "RecordText.h"

#include "checksum/Checksums.h"
#include "image/ChipImage.h"
#include "payloadgen/Payloads.h"

#include <gtest/gtest.h>

namespace {

using pyx::test::image::hexRec;
using pyx::test::image::seq;

TEST(ChipImage, GeneratedFirmwareAsTheWriteSeesIt) {
    const std::string text = pyx::payload::chipFirmwareHex("V7.77C123");
    pyx::ChipImage chip;
    ASSERT_TRUE(chip.load(text)) << chip.error();
    EXPECT_EQ(chip.size(), 176795u);
    ASSERT_EQ(chip.lines().size(), 3931u); // address, 3928 data, start address, end of file
    EXPECT_EQ(chip.recordCount(), 3928u);

    std::size_t total = 0, contiguous = 0;
    std::uint32_t expected = 0;
    for (const auto& l : chip.lines()) {
        total += l.length;
        if (!l.taken) continue;
        if (l.address == expected) ++contiguous;
        expected = l.address + 16u;
    }
    EXPECT_EQ(total, text.size());
    EXPECT_EQ(contiguous, 3928u); // 491 batches of 8, all contiguous
    EXPECT_FALSE(chip.lines().front().taken);
    EXPECT_EQ(chip.lines().front().length, 17u); // ":020000040000FA" CR LF

    const auto& last = chip.lines()[3928];
    ASSERT_TRUE(last.taken);
    EXPECT_EQ(last.address, 0xF570);
    EXPECT_EQ(last.count, 8);
    for (int i = 8; i < 16; ++i) EXPECT_EQ(last.data[i], 0x00);

    EXPECT_EQ(chip.dataBytes(), 0xF578u);
    EXPECT_EQ(chip.lowestAddress(), 0u);
    EXPECT_EQ(chip.highestAddress(), 0xF577u);
    EXPECT_TRUE(chip.fitsIn64K());
    const auto memory = pyx::payload::chipFirmwareMemory("V7.77C123");
    EXPECT_EQ(chip.crc(), pyx::Crc16X25(memory.data(), memory.size()));
    std::string version;
    for (std::uint32_t i = 0; i < 9; ++i)
        version += char(chip.byteAt(pyx::payload::kChipVersionAddress + i));
    EXPECT_EQ(version, "V7.77C123");
}

TEST(ChipImage, WhichLinesAreTaken) {
    const std::vector<std::string> lines = {
        "garbage line\n",
        ":10\r\n", // longer than 4 characters with its line end, but no address and type
        hexRec(0x00, 0x0100, seq(4)) + "\r\n",  // too few bytes: skipped
        hexRec(0x00, 0x0110, seq(12)) + "\r\n", // padded to 16
        hexRec(0x00, 0x0120, seq(17)) + "\r\n", // too many bytes: skipped
        hexRec(0x04, 0, {0x00, 0x00}) + "\r\n",
        ":1001300001" + std::string(30, '2') + "ZZ\r\n", // the checksum is not read
        hexRec(0x01, 0, {}),                             // no final line end
    };
    std::string text;
    for (const auto& l : lines) text += l;
    pyx::ChipImage chip;
    // ":10" followed by CR LF has no address and type: too short.
    EXPECT_FALSE(chip.load(text));
    EXPECT_EQ(chip.errorLine(), 2u);

    const std::string fixed =
        text.substr(0, lines[0].size()) + text.substr(lines[0].size() + lines[1].size());
    ASSERT_TRUE(chip.load(fixed)) << chip.error();
    ASSERT_EQ(chip.lines().size(), 7u);
    EXPECT_EQ(chip.recordCount(), 2u);
    const auto& padded = chip.lines()[2];
    ASSERT_TRUE(padded.taken);
    EXPECT_EQ(padded.address, 0x0110);
    EXPECT_EQ(padded.count, 12);
    EXPECT_EQ(padded.data[11], 0x10 + 11);
    EXPECT_EQ(padded.data[12], 0x00);
    EXPECT_TRUE(chip.lines()[5].taken);
    EXPECT_EQ(chip.lines()[5].data[15], 0x22);
    EXPECT_FALSE(chip.lines()[1].taken);
    EXPECT_FALSE(chip.lines()[3].taken);
    EXPECT_EQ(chip.lines()[6].length, 11u);
    EXPECT_EQ(chip.dataBytes(), 28u);
    EXPECT_EQ(chip.lowestAddress(), 0x0110u);
    EXPECT_EQ(chip.highestAddress(), 0x013Fu);
    EXPECT_EQ(chip.byteAt(0x011C), 0xFF); // padding does not count as chip data
}

TEST(ChipImage, BadLinesStopTheLoad) {
    const std::string good = hexRec(0x00, 0x0000, seq(16));
    struct Case {
        std::size_t position; // 0-based character replaced by 'x'; npos: cut the line
        std::size_t cutTo;
    };
    const Case cases[] = {{2, 0},
                          {3, 0},
                          {5, 0},
                          {8, 0},
                          {9, 0},
                          {40, 0},
                          {std::string::npos, 40},
                          {std::string::npos, 8}};
    for (const Case& c : cases) {
        std::string line = good;
        if (c.position != std::string::npos)
            line[c.position] = 'x';
        else
            line.resize(c.cutTo);
        pyx::ChipImage chip;
        EXPECT_FALSE(chip.load(hexRec(0x04, 0, {0, 0}) + "\r\n" + line + "\r\n"))
            << c.position << " " << c.cutTo;
        EXPECT_EQ(chip.errorLine(), 2u);
        EXPECT_NE(chip.error().find("2 行目"), std::string::npos) << chip.error();
        EXPECT_TRUE(chip.lines().empty());
        EXPECT_FALSE(chip.hasData());
    }
}

TEST(ChipImage, ExtendedAddressesBeyond64KAreNoticed) {
    pyx::ChipImage chip;
    ASSERT_TRUE(chip.load(hexRec(0x04, 0, {0x00, 0x01}) + "\n" + hexRec(0x00, 0, seq(16)) + "\n"));
    EXPECT_FALSE(chip.fitsIn64K());
    ASSERT_TRUE(
        chip.load(hexRec(0x02, 0, {0x0F, 0xFF}) + "\n" + hexRec(0x00, 0x10, seq(16)) + "\n"));
    EXPECT_FALSE(chip.fitsIn64K());
    ASSERT_TRUE(chip.load(hexRec(0x02, 0, {0x0F, 0x00}) + "\n" + hexRec(0x00, 0, seq(16)) + "\n"));
    EXPECT_TRUE(chip.fitsIn64K());
}

} // namespace
