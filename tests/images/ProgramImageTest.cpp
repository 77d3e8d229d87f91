// The control firmware image: target layout, the S-record and Intel HEX loaders with their edge
// cases, the file loaders, the image CRC and the block view the writing uses.
#include "RecordText.h"
#include "ToolRunner.h"

#include "checksum/Checksums.h"
#include "image/ProgramImage.h"
#include "payloadgen/Payloads.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

namespace {

using pyx::test::image::hexRec;
using pyx::test::image::s3;
using pyx::test::image::seq;
using Lines = std::vector<std::string>;

constexpr char kLoaded16[] = "プログラムデータ読み込み終了[16Bytes]";

// An image with its log and message boxes recorded.
struct Image : ::testing::Test {
    pyx::ProgramImage image;
    std::vector<std::string> log, boxes;
    void SetUp() override {
        image.setLog([this](const std::string& s) { log.push_back(s); });
        image.setMessageBox([this](const std::string& s) { boxes.push_back(s); });
    }
    bool allBytes(std::uint8_t v) const {
        for (auto b : image.bytes())
            if (b != v) return false;
        return true;
    }
};

TEST_F(Image, TargetLayoutBySettings) {
    struct Case {
        int cpu, size;
        const char* device;
        std::uint32_t romStart;
    };
    const Case cases[] = {
        {5, 0, "8a02", 0xFFFF0000},  {5, 4, "8a02", 0xFFFF0000},  {5, 5, "8a02", 0xFFFF8000},
        {6, 6, "7505", 0xFFFF4000},  {7, 7, "7n05", 0xFFFF0000},  {5, 8, "8a02", 0xFFFE8000},
        {5, 9, "8a02", 0xFFFE0000},  {5, 10, "8a02", 0xFFFF0000}, {5, 11, "8a02", 0xFFFC0000},
        {5, 12, "8a02", 0xFFFF0000}, {5, 13, "8a02", 0xFFFA0000}, {5, 14, "8a02", 0xFFF80000},
        {5, 15, "8a02", 0xFFF40000}, {5, 16, "8a02", 0xFFF00000}, {5, 17, "8a02", 0xFFE80000},
        {5, 18, "8a02", 0xFFE00000}, {5, 19, "8a02", 0xFFFF0000}, {5, -1, "8a02", 0xFFFF0000},
    };
    for (const Case& c : cases) {
        image.SetTarget(c.cpu, c.size);
        EXPECT_EQ(image.DeviceCode(), c.device) << c.size;
        EXPECT_EQ(image.RomStart(), c.romStart) << c.size;
        EXPECT_EQ(image.RomEnd(), 0xFFFFFFFFu);
        EXPECT_EQ(image.CrcEnd(), 0xFFFFBFFFu);
    }

    // SetTarget alone keeps the image; ClearImage sizes it to the area.
    image.SetTarget(5, 11);
    image.ClearImage();
    ASSERT_EQ(image.bytes().size(), 262144u);
    image.SetTarget(5, 14);
    EXPECT_EQ(image.bytes().size(), 262144u);
    image.ClearImage();
    EXPECT_EQ(image.bytes().size(), 524288u);
    EXPECT_TRUE(allBytes(0xFF));
    EXPECT_FALSE(image.ImageLoaded());
}

TEST_F(Image, CrcOfEmptyImageIgnoresTop16K) {
    EXPECT_EQ(image.ImageCRC(), 0x399F);
    ASSERT_TRUE(image.ParseSRecords({s3(0xFFFFC000, seq(16)), s3(0xFFFFFFF0, seq(16))}));
    EXPECT_EQ(image.ImageCRC(), 0x399F);
    ASSERT_TRUE(image.ParseSRecords({s3(0xFFFFBFF0, seq(16))}));
    EXPECT_NE(image.ImageCRC(), 0x399F);
}

TEST_F(Image, SRecordsPlacedAndCounted) {
    const Lines lines = {"S00600004844521B", s3(0xFFFC0010, seq(16)), "S70500000000FA", ""};
    ASSERT_TRUE(image.ParseSRecords(lines));
    EXPECT_EQ(image.byteAt(0xFFFC000F), 0xFF);
    EXPECT_EQ(image.byteAt(0xFFFC0010), 0x10);
    EXPECT_EQ(image.byteAt(0xFFFC001F), 0x1F);
    EXPECT_EQ(image.LoadedBytes(), 16u);
    EXPECT_EQ(log, Lines{kLoaded16});
    EXPECT_TRUE(boxes.empty());
    // The parser alone does not mark the image loaded; the file loaders do.
    EXPECT_FALSE(image.ImageLoaded());

    // Lower-case digits are digits; any other character counts as 0.
    log.clear();
    std::string rec = s3(0xFFFC0100, {0x10, 0xAB});
    rec[13] = 'G'; // data "10" -> "1G", still 10h
    rec.replace(14, 2, "ab");
    ASSERT_TRUE(image.ParseSRecords({rec}));
    EXPECT_EQ(image.byteAt(0xFFFC0100), 0x10);
    EXPECT_EQ(image.byteAt(0xFFFC0101), 0xAB);
}

TEST_F(Image, FailedLoadsRefillAndStopWhereTheyShould) {
    // A bad checksum fails the load without a message, but parsing goes on: the out-of-range
    // record after it is still seen.
    std::string bad = s3(0xFFFC0000, seq(16));
    bad.back() = bad.back() == '0' ? '1' : '0';
    EXPECT_FALSE(image.ParseSRecords({bad, s3(0xFFFC0100, seq(16)), s3(0x00100000, seq(16))}));
    EXPECT_EQ(boxes, Lines{pyx::ProgramImage::kOutOfRangeText});
    EXPECT_TRUE(allBytes(0xFF));
    EXPECT_TRUE(log.empty());

    // An outside address other than the skip rule ends the parsing at that line.
    boxes.clear();
    image.setImageLoaded(true);
    EXPECT_FALSE(image.ParseSRecords({s3(0xFFFC0000, seq(16)), s3(0x12345600, seq(16)), bad}));
    EXPECT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(allBytes(0xFF));
    EXPECT_FALSE(image.ImageLoaded());
    EXPECT_NE(image.LastError().find("line 2"), std::string::npos);

    // Addresses whose bits 8-19 are all set are skipped without a word; so are S2 records under
    // that rule, while any other S2 record is out of range.
    boxes.clear();
    EXPECT_TRUE(image.ParseSRecords(
        {s3(0x000FFF00, seq(16)), s3(0x123FFF80, seq(16)), pyx::test::image::sRec(2, 0x0FFF10, seq(16))}));
    EXPECT_TRUE(boxes.empty());
    EXPECT_TRUE(allBytes(0xFF));
    EXPECT_FALSE(image.ParseSRecords({pyx::test::image::sRec(2, 0xFC0000, seq(16))}));
    EXPECT_EQ(boxes.size(), 1u);
}

// Records are placed by their first address; one that would run past the end of the area, or a
// line shorter than its count, fails instead of writing or reading past the end.
TEST_F(Image, NothingIsWrittenOrReadPastTheEnd) {
    EXPECT_TRUE(image.ParseSRecords({s3(0xFFFFFFF0, seq(16))}));
    EXPECT_EQ(image.byteAt(0xFFFFFFFF), 0x1F);
    EXPECT_FALSE(image.ParseSRecords({s3(0xFFFFFFF8, seq(16))}));
    EXPECT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(allBytes(0xFF));

    std::string full = s3(0xFFFC0000, seq(16));
    for (std::size_t cut : {full.size() - 1, std::size_t(20), std::size_t(8), std::size_t(3)}) {
        EXPECT_FALSE(image.ParseSRecords({full.substr(0, cut)})) << cut;
        EXPECT_FALSE(image.LastError().empty());
    }
    EXPECT_FALSE(image.ParseSRecords({"S303FFFC"})); // count too small for an address
    EXPECT_EQ(boxes.size(), 1u);

    // The area grown by SetTarget without ClearImage: the image grows with it.
    image.SetTarget(5, 14); // FFF80000h
    EXPECT_TRUE(image.ParseSRecords({s3(0xFFFFFFF0, seq(16))}));
    EXPECT_EQ(image.bytes().size(), 0x80000u);
    EXPECT_EQ(image.byteAt(0xFFFFFFF0), 0x10);
    // And shrunk: 32 KiB from FFFF8000h in an image of 256 KiB.
    image.SetTarget(5, 5);
    EXPECT_TRUE(image.ParseSRecords({s3(0xFFFFFFF0, seq(16))}));
    EXPECT_EQ(image.BlockCount(false), 128u);
}

TEST_F(Image, IntelHexRules) {
    // Extended linear address records are skipped, so the data fall below RomStart.
    EXPECT_FALSE(image.ParseIntelHex(
        {hexRec(0x04, 0, {0xFF, 0xFC}), hexRec(0x00, 0, seq(16)), hexRec(0x01, 0, {})}));
    EXPECT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(allBytes(0x00)); // a failed Intel HEX load fills with 00h

    // A segment base that puts the data under the skip rule: nothing stored, no message.
    boxes.clear();
    image.ClearImage();
    EXPECT_TRUE(image.ParseIntelHex(
        {hexRec(0x02, 0, {0xFF, 0xF0}), hexRec(0x00, 0x10, seq(16)), hexRec(0x01, 0, {}), ""}));
    EXPECT_TRUE(boxes.empty());
    EXPECT_TRUE(log.empty()); // nothing loaded, nothing logged

    // Not filled first: a good Intel HEX load keeps what was there. A bad checksum fails the
    // load, and parsing goes on with the new segment base.
    ASSERT_TRUE(image.ParseSRecords({s3(0xFFFC0000, seq(16))}));
    EXPECT_TRUE(image.ParseIntelHex({hexRec(0x02, 0, {0xFF, 0xF0}), hexRec(0x00, 0, seq(4))}));
    EXPECT_EQ(image.byteAt(0xFFFC0000), 0x10);
    std::string bad = hexRec(0x00, 0, seq(4));
    bad.back() = bad.back() == '0' ? '1' : '0';
    boxes.clear();
    EXPECT_FALSE(
        image.ParseIntelHex({bad, hexRec(0x02, 0, {0xFF, 0xF0}), hexRec(0x00, 0, seq(4))}));
    EXPECT_TRUE(boxes.empty()); // the data after the segment record fall under the skip rule
    EXPECT_TRUE(allBytes(0x00));

    // Records longer than 128 bytes and other types are skipped; short lines fail.
    EXPECT_TRUE(image.ParseIntelHex({":81000000" + std::string(10, '0'), hexRec(0x03, 0, seq(4))}));
    std::string full = hexRec(0x00, 0, seq(16));
    EXPECT_FALSE(image.ParseIntelHex({full.substr(0, full.size() - 1)}));
    EXPECT_FALSE(image.ParseIntelHex({":1000"}));
}

TEST_F(Image, FileLoadersByExtension) {
    QTemporaryDir dir;
    const std::string base = dir.path().toStdString() + "/img";
    const std::string mot = s3(0xFFFC0000, seq(16)) + "\r\n";
    pyx::test::image::writeFile(base + ".Mot", mot);
    pyx::test::image::writeFile(base + ".txt", mot);
    pyx::test::image::writeFile(base + ".HEX", hexRec(0x00, 0, seq(16)) + "\n");

    // Unknown extension: nothing changed, nothing logged.
    EXPECT_FALSE(image.LoadImageFile(base + ".txt"));
    EXPECT_TRUE(log.empty());
    EXPECT_TRUE(allBytes(0xFF));

    ASSERT_TRUE(image.LoadImageFile(base + ".Mot"));
    EXPECT_TRUE(image.ImageLoaded());
    EXPECT_EQ(log, (Lines{kLoaded16, "CRC: " + pyx::test::image::hx(image.ImageCRC(), 4)}));

    // A failing load still logs the CRC, of the refilled image.
    log.clear();
    EXPECT_FALSE(image.LoadImageFile(base + ".HEX"));
    EXPECT_FALSE(image.ImageLoaded());
    const std::vector<std::uint8_t> zeros(245760, 0x00);
    EXPECT_EQ(log, Lines{"CRC: " + pyx::test::image::hx(pyx::Crc16X25(zeros.data(), zeros.size()), 4)});

    // A file that cannot be read changes nothing.
    ASSERT_TRUE(image.LoadMotFile(base + ".Mot"));
    const auto before = image.bytes();
    EXPECT_FALSE(image.LoadMotFile(base + "-missing.mot"));
    EXPECT_TRUE(image.ImageLoaded());
    EXPECT_EQ(image.bytes(), before);
}

TEST_F(Image, BlocksOfTheGeneratedFirmware) {
    EXPECT_EQ(image.BlockCount(true), 960u);
    EXPECT_EQ(image.BlockCount(false), 1024u);
    // The last block written in normal mode starts below FFFFC000h.
    EXPECT_LT(image.RomStart() + (image.BlockCount(true) - 1) * 256 + 255, 0xFFFFC000u);

    ASSERT_TRUE(image.ParseSRecordText(pyx::payload::controlFirmwareMot("V9.99X001")));
    EXPECT_EQ(image.LoadedBytes(), pyx::payload::kControlDataBytes);
    EXPECT_EQ(image.UsedBlockCount(true), std::size_t(pyx::payload::kControlBlocksNormal));
    EXPECT_EQ(image.UsedBlockCount(false), std::size_t(pyx::payload::kControlBlocksRewrite));
    std::string version;
    for (std::uint32_t i = 0; i < 9; ++i)
        version += char(image.byteAt(pyx::payload::kRomVersionAddress + i));
    EXPECT_EQ(version, "V9.99X001");
    EXPECT_EQ(image.bytes(), pyx::payload::controlFirmwareRom("V9.99X001"));

    const auto block = image.blockAt(0xFFFFFF00);
    EXPECT_TRUE(pyx::ProgramImage::IsBlockUsed(block));
    pyx::ProgramImage::Block erased;
    erased.fill(0xFF);
    EXPECT_FALSE(pyx::ProgramImage::IsBlockUsed(erased));
    erased[255] = 0xFE;
    EXPECT_TRUE(pyx::ProgramImage::IsBlockUsed(erased));
}

} // namespace
