// The generated payloads checked with srecord (independent of our loaders), the files the build
// embeds, the Qt resources the programs read, and pyx-fwtool against srec_cat and crcmod.
#include "ToolRunner.h"

#include "checksum/Checksums.h"
#include "payloadgen/Payloads.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <random>
#include <regex>
#include <sstream>

namespace {

using pyx::test::image::q;
using pyx::test::image::readFile;
using pyx::test::image::runTool;
using pyx::test::image::writeFile;
namespace payload = pyx::payload;

// The "Data:" ranges srec_info prints, as "start-end" texts.
std::vector<std::string> dataRanges(const std::string& info) {
    std::vector<std::string> ranges;
    static const std::regex range("([0-9A-F]{4,8}) - ([0-9A-F]{4,8})");
    for (auto it = std::sregex_iterator(info.begin(), info.end(), range);
         it != std::sregex_iterator(); ++it)
        ranges.push_back((*it)[1].str() + "-" + (*it)[2].str());
    return ranges;
}

std::size_t rangeBytes(const std::vector<std::string>& ranges) {
    std::size_t total = 0;
    for (const auto& r : ranges) {
        const auto dash = r.find('-');
        total += std::stoul(r.substr(dash + 1), nullptr, 16) -
                 std::stoul(r.substr(0, dash), nullptr, 16) + 1;
    }
    return total;
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}

struct Files : ::testing::Test {
    QTemporaryDir dir;
    std::string path(const std::string& name) const {
        return dir.path().toStdString() + "/" + name;
    }
};

TEST_F(Files, ControlFirmwareShape) {
    const std::string mot = payload::controlFirmwareMot(payload::kNewRomVersion);
    // Two modules, each S0 ... S3 ... S7, records of 16 data bytes except a module's last in a
    // range, CR LF line ends.
    int s0 = 0, s7 = 0, s3 = 0, short3 = 0;
    for (const auto& l : lines(mot)) {
        ASSERT_FALSE(l.empty());
        ASSERT_EQ(l.back(), '\r');
        const std::string type = l.substr(0, 2);
        if (type == "S0")
            ++s0;
        else if (type == "S7")
            ++s7;
        else if (type == "S3") {
            ++s3;
            if (l.substr(2, 2) != "15") ++short3;
        } else
            FAIL() << l;
    }
    EXPECT_EQ(s0, 2);
    EXPECT_EQ(s7, 2);
    EXPECT_EQ(s3, 4040);
    EXPECT_EQ(short3, 1);

    if (!pyx::test::image::haveSrecord()) GTEST_SKIP() << "srecord not installed";
    writeFile(path("control.mot"), mot);
    const auto info = runTool("srec_info", {q(path("control.mot"))});
    ASSERT_EQ(info.exitCode, 0) << info.err;
    EXPECT_NE(info.out.find("Header: \"PYXRWTOP\"\nExecution Start Address: FFFFC000\n"
                            "Header: \"PYXRWMAIN\"\nExecution Start Address: FFFC0000"),
              std::string::npos)
        << info.out;
    const auto ranges = dataRanges(info.out);
    EXPECT_EQ(ranges, (std::vector<std::string>{"FFFC0000-FFFCDCFF", "FFFE0000-FFFE006F",
                                                "FFFE4000-FFFE406F", "FFFE8000-FFFE806F",
                                                "FFFF0000-FFFF006F", "FFFFBF00-FFFFBF3C",
                                                "FFFFC000-FFFFDCFF", "FFFFFF80-FFFFFFFF"}));
    EXPECT_EQ(rangeBytes(ranges), payload::kControlDataBytes);

    // srec_cat checks every record's checksum; its ROM picture is ours byte for byte.
    const auto cat =
        runTool("srec_cat", {q(path("control.mot")), "-offset", "-0xFFFC0000", "-fill", "0xFF", "0",
                             "0x40000", "-o", q(path("rom.bin")), "-binary"});
    ASSERT_EQ(cat.exitCode, 0) << cat.err;
    const std::string rom = readFile(path("rom.bin"));
    const auto expected = payload::controlFirmwareRom(payload::kNewRomVersion);
    ASSERT_EQ(rom, std::string(expected.begin(), expected.end()));
    EXPECT_EQ(rom.substr(payload::kRomVersionAddress - 0xFFFC0000u, 9), payload::kNewRomVersion);

    // Used 256-byte blocks: 226 below FFFFC000h, 256 in all.
    int normal = 0, rewrite = 0;
    for (std::size_t b = 0; b < 1024; ++b) {
        if (rom.substr(b * 256, 256).find_first_not_of('\xFF') == std::string::npos) continue;
        ++rewrite;
        if (b < 960) ++normal;
    }
    EXPECT_EQ(normal, payload::kControlBlocksNormal);
    EXPECT_EQ(rewrite, payload::kControlBlocksRewrite);
}

TEST_F(Files, ChipFirmwareShape) {
    const std::string hex = payload::chipFirmwareHex(payload::kNewChipVersion);
    EXPECT_EQ(hex.size(), payload::kChipHexBytes);
    const auto ls = lines(hex);
    ASSERT_EQ(ls.size(), 3931u);
    for (const auto& l : ls) ASSERT_EQ(l.back(), '\r');
    EXPECT_EQ(ls.front(), ":020000040000FA\r");
    int sixteen = 0;
    for (std::size_t i = 1; i <= 3927; ++i)
        if (ls[i].substr(0, 3) == ":10" && ls[i].substr(7, 2) == "00") ++sixteen;
    EXPECT_EQ(sixteen, 3927);
    EXPECT_EQ(ls[3928].substr(0, 9), ":08F57000");
    EXPECT_EQ(ls[3929].substr(7, 2), "05"); // start address
    EXPECT_EQ(ls[3930], ":00000001FF\r");

    if (!pyx::test::image::haveSrecord()) GTEST_SKIP() << "srecord not installed";
    writeFile(path("chip.hex"), hex);
    const auto info = runTool("srec_info", {q(path("chip.hex")), "-intel"});
    ASSERT_EQ(info.exitCode, 0) << info.err;
    EXPECT_EQ(dataRanges(info.out), std::vector<std::string>{"0000-F577"});
    const auto cat =
        runTool("srec_cat", {q(path("chip.hex")), "-intel", "-o", q(path("chip.bin")), "-binary"});
    ASSERT_EQ(cat.exitCode, 0) << cat.err;
    const auto memory = payload::chipFirmwareMemory(payload::kNewChipVersion);
    const std::string bin = readFile(path("chip.bin"));
    ASSERT_EQ(bin, std::string(memory.begin(), memory.end()));
    EXPECT_EQ(bin.substr(payload::kChipVersionAddress, 9), payload::kNewChipVersion);
}

TEST(Payloads, VersionsAndSounds) {
    const std::string rom[] = {payload::kNewRomVersion, payload::kOldRomVersion};
    const std::string chip[] = {payload::kNewChipVersion, payload::kOldChipVersion};
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(rom[i].size(), 9u);
        EXPECT_EQ(chip[i].size(), 9u);
        EXPECT_EQ(rom[i].substr(0, 4), chip[i].substr(0, 4));
    }
    EXPECT_NE(rom[0].substr(0, 4), rom[1].substr(0, 4));
    EXPECT_NE(payload::controlFirmwareMot(rom[0]), payload::controlFirmwareMot(rom[1]));
    EXPECT_EQ(payload::controlFirmwareMot(rom[0]), payload::controlFirmwareMot(rom[0]));

    for (const auto& wav : {payload::ringWav(), payload::alarmWav()}) {
        ASSERT_GT(wav.size(), 44u);
        const std::string head(wav.begin(), wav.begin() + 44);
        auto le32 = [&](std::size_t at) {
            return std::uint32_t(wav[at]) | wav[at + 1] << 8 | wav[at + 2] << 16 |
                   std::uint32_t(wav[at + 3]) << 24;
        };
        EXPECT_EQ(head.substr(0, 4), "RIFF");
        EXPECT_EQ(le32(4), wav.size() - 8);
        EXPECT_EQ(head.substr(8, 8), "WAVEfmt ");
        EXPECT_EQ(wav[20], 1); // PCM
        EXPECT_EQ(head.substr(36, 4), "data");
        EXPECT_EQ(le32(40), wav.size() - 44);
        const double seconds = double(le32(40)) / le32(28);
        EXPECT_GT(seconds, 0.2);
        EXPECT_LT(seconds, 2.0);
    }
    EXPECT_NE(payload::ringWav(), payload::alarmWav());
}

// What the build generated and embedded is what the library makes.
TEST(Payloads, BuildFilesAndResources) {
    for (const auto& [name, contents] : payload::allFiles())
        EXPECT_EQ(readFile(std::string(PYX_PAYLOAD_DIR) + "/" + name), contents) << name;

    const std::pair<const char*, std::string> resources[] = {
        {":/HEXDATA/HexData1", payload::controlFirmwareMot(payload::kNewRomVersion)},
        {":/FIRMDTF/FIRMDT", payload::chipFirmwareHex(payload::kNewChipVersion)},
        {":/STYLE/chip.qss", payload::chipStyleSheet()},
    };
    for (const auto& [name, contents] : resources) {
        QFile f(name);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << name;
        EXPECT_EQ(f.readAll().toStdString(), contents) << name;
    }
    const auto ring = payload::ringWav();
    QFile ringFile(":/WAVE/Sound_ring5");
    ASSERT_TRUE(ringFile.open(QIODevice::ReadOnly));
    EXPECT_EQ(ringFile.readAll().toStdString(), std::string(ring.begin(), ring.end()));
    EXPECT_TRUE(QFile::exists(":/WAVE/Sound_alarm1"));
}

struct FwTool : Files {
    pyx::test::image::ToolResult fwtool(const QStringList& args) { return runTool(PYX_FWTOOL, args); }
};

// An S-record file made by srec_cat from random data, partly in the top 16 KiB: pyx-fwtool
// prints the CRC that crcmod computes over the same area as srec_cat lays it out.
TEST_F(FwTool, InfoAgreesWithSrecCatAndCrcmod) {
    if (!pyx::test::image::haveSrecord()) GTEST_SKIP() << "srecord not installed";
    if (!pyx::test::image::haveCrcmod()) GTEST_SKIP() << "/usr/bin/python3 with crcmod not available";

    std::mt19937 rnd(77);
    std::string low(5000, '\0'), top(300, '\0');
    for (char& c : low) c = char(rnd());
    for (char& c : top) c = char(rnd());
    writeFile(path("low.bin"), low);
    writeFile(path("top.bin"), top);
    auto made = runTool("srec_cat", {q(path("low.bin")), "-binary", "-offset", "0xFFFC0123",
                                     q(path("top.bin")), "-binary", "-offset", "0xFFFFF000", "-o",
                                     q(path("made.MOT")), "-motorola", "-address-length=4"});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    auto area = runTool("srec_cat", {q(path("made.MOT")), "-crop", "0xFFFC0000", "0xFFFFC000",
                                     "-offset", "-0xFFFC0000", "-fill", "0xFF", "0", "0x3C000",
                                     "-o", q(path("area.bin")), "-binary"});
    ASSERT_EQ(area.exitCode, 0) << area.err;
    const auto crc = runTool(pyx::test::image::kPython, {"-c",
                                                  "import sys, crcmod.predefined as p;"
                                                  "print('%04X' % p.mkPredefinedCrcFun('x-25')"
                                                  "(open(sys.argv[1], 'rb').read()))",
                                                  q(path("area.bin"))});
    ASSERT_EQ(crc.exitCode, 0) << crc.err;

    const auto r = fwtool({"info", q(path("made.MOT"))});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("format: mot\nload: ok\ndata_bytes: 5300\nimage_crc: " + crc.out),
              std::string::npos)
        << r.out << " crcmod: " << crc.out;
    EXPECT_EQ(r.out.find("version:"), std::string::npos); // not one of our images
}

TEST_F(FwTool, InfoOnOurFirmwareAndOnBadFiles) {
    writeFile(path("c.mot"), payload::controlFirmwareMot(payload::kOldRomVersion));
    writeFile(path("c.HEX"), payload::chipFirmwareHex(payload::kOldChipVersion));
    auto r = fwtool({"info", q(path("c.mot"))});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("used_blocks_normal: 226\nused_blocks_rewrite: 256\nversion: " +
                         std::string(payload::kOldRomVersion) + "\n"),
              std::string::npos)
        << r.out;
    r = fwtool({"info", q(path("c.HEX"))});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const auto memory = payload::chipFirmwareMemory(payload::kOldChipVersion);
    char crc[8];
    std::snprintf(crc, sizeof crc, "%04X", pyx::Crc16X25(memory.data(), memory.size()));
    EXPECT_EQ(r.out, "kind: chip\ndata_bytes: 62840\nversion: " +
                         std::string(payload::kOldChipVersion) + "\nchip_crc: " + crc + "\n");

    // Out of range, bad checksum, non-hex in a chip file, unknown extension, missing file.
    writeFile(path("far.mot"), "S3150010000000000000000000000000000000000000DA\r\n");
    writeFile(path("sum.mot"), "S315FFFC000000000000000000000000000000000000DD\r\n");
    writeFile(path("bad.hex"), ":10000000000000000000000000000000000000X0F0\r\n");
    writeFile(path("x.txt"), "");
    for (const char* name : {"far.mot", "sum.mot", "bad.hex", "x.txt", "missing.mot"}) {
        r = fwtool({"info", q(path(name))});
        EXPECT_NE(r.exitCode, 0) << name;
        EXPECT_NE(r.err.find(name), std::string::npos) << name << ": " << r.err;
    }
    r = fwtool({"info", q(path("far.mot"))});
    EXPECT_NE(r.err.find("データが、範囲外です！！"), std::string::npos) << r.err;
}

TEST_F(FwTool, PayloadsCommandWritesTheFirmware) {
    const auto r = fwtool({"payloads", q(path("out"))});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const auto files = payload::firmwareFiles();
    ASSERT_EQ(files.size(), 4u);
    for (const auto& [name, contents] : files)
        EXPECT_EQ(readFile(path("out/" + name)), contents) << name;
}

} // namespace
