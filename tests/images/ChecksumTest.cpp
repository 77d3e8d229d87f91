// The sums and CRCs against the published check values, the frames the protocol gives, and
// Debian's python3-crcmod as an independent implementation.
#include "ToolRunner.h"

#include "checksum/Checksums.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes text(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

TEST(Checksums, SumsOfKnownFrames) {
    struct Case {
        Bytes bytes;
        std::uint8_t boot, rw;
    };
    const Case cases[] = {
        // New bit rate 115200 bit/s, 13.56 MHz, ratios 4 and 2; and the type-5 form.
        {{0x3F, 0x07, 0x04, 0x80, 0x05, 0x4C, 0x02, 0x04, 0x02}, 0xDD, 0x23},
        {{0x3F, 0x07, 0x04, 0x80, 0x00, 0x00, 0x02, 0x02, 0x01}, 0x31, 0xCF},
        // R/W command frames, STX through ETX.
        {{0x02, 0x00, 0x4E, 0x07, 0, 0, 0, 0, 0, 0, 0, 0x03}, 0xA6, 0x5A},
        {{0x02, 0x00, 0x55, 0x02, 0x90, 0x00, 0x03}, 0x14, 0xEC},
        {{0x02, 0x00, 0x55, 0x01, 0x9D, 0x03}, 0x08, 0xF8},
        {{0x02, 0x00, 0x4E, 0x01, 0x9D, 0x03}, 0x0F, 0xF1},
        {{0x02, 0x00, 0x4F, 0x02, 0x74, 0xFF, 0x03}, 0x37, 0xC9},
        {{}, 0x00, 0x00},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(pyx::BootSum(c.bytes), c.boot);
        EXPECT_EQ(pyx::RWFrameSum(c.bytes), c.rw);
        // A frame with its SUM appended sums to 0.
        Bytes framed = c.bytes;
        framed.push_back(pyx::BootSum(c.bytes));
        EXPECT_EQ(pyx::RWFrameSum(framed), 0);
    }
}

TEST(Checksums, CrcCheckValues) {
    const Bytes digits = text("123456789");
    EXPECT_EQ(pyx::Crc16X25(digits.data(), digits.size()), 0x906E);
    EXPECT_EQ(pyx::BulkFrameCRC(digits), 0x29B1);
    // With seed FFFFh the unlock CRC is CRC-16/X-25.
    EXPECT_EQ(pyx::UnlockCRC(digits.data(), digits.size(), 0xFFFF), 0x906E);

    const Bytes erased(245760, 0xFF); // FFFC0000h-FFFFBFFFh of an empty 256 KiB image
    EXPECT_EQ(pyx::Crc16X25(erased.data(), erased.size()), 0x399F);

    // Bulk frames: the CRC covers type through end mark.
    EXPECT_EQ(pyx::BulkFrameCRC(Bytes{0x00, 0xB1, 0x00, 0x00, 0x7E}), 0x0930);
    EXPECT_EQ(pyx::BulkFrameCRC(Bytes{0x00, 0x08, 0x00, 0x00, 0x7E}), 0x0B96);

    // The update form gives the same result in pieces.
    std::uint16_t crc = pyx::Crc16X25Init;
    crc = pyx::Crc16X25Update(crc, digits.data(), 4);
    crc = pyx::Crc16X25Update(crc, digits.data() + 4, 5);
    EXPECT_EQ(pyx::Crc16X25Final(crc), 0x906E);
}

// Every CRC over a set of buffers, compared with crcmod: CRC-16/X-25, CRC-16/CCITT-FALSE and the
// reflected 1021h CRC from a seed with final inversion (crcmod's initCrc is the start register
// XORed with the final XOR value).
TEST(Checksums, AgreeWithCrcmod) {
    if (!pyx::test::image::haveCrcmod()) GTEST_SKIP() << "/usr/bin/python3 with crcmod not available";

    std::mt19937 rnd(20261215);
    std::vector<std::pair<std::uint16_t, Bytes>> cases = {
        {0x0000, {}},
        {0xFFFF, text("123456789")},
        {0x5A3C, text("314159265\x12\x34")},
        {0x1D0F, Bytes(245760, 0xFF)},
    };
    for (std::size_t len : {1u, 2u, 11u, 255u, 256u, 1031u, 70000u}) {
        Bytes b(len);
        for (auto& x : b) x = std::uint8_t(rnd());
        cases.emplace_back(std::uint16_t(rnd()), b);
    }

    static const char* script = R"(
import sys, crcmod, crcmod.predefined
x25 = crcmod.predefined.mkPredefinedCrcFun('x-25')
false = crcmod.predefined.mkPredefinedCrcFun('crc-ccitt-false')
for line in sys.stdin:
    seed, data = line.split(' ')
    data = bytes.fromhex(data.strip())
    seed = int(seed, 16)
    unlock = crcmod.mkCrcFun(0x11021, initCrc=seed ^ 0xFFFF, rev=True, xorOut=0xFFFF)
    print('%04X %04X %04X' % (x25(data), false(data), unlock(data)))
)";
    std::string input;
    for (const auto& [seed, data] : cases) {
        char head[8];
        std::snprintf(head, sizeof head, "%04X ", seed);
        input += head;
        for (auto x : data) {
            char h[3];
            std::snprintf(h, sizeof h, "%02X", x);
            input += h;
        }
        input += "\n";
    }
    const auto r =
        pyx::test::image::runTool(pyx::test::image::kPython, {"-c", script}, QByteArray::fromStdString(input));
    ASSERT_EQ(r.exitCode, 0) << r.err;

    std::istringstream out(r.out);
    for (const auto& [seed, data] : cases) {
        std::string x25, ccitt, unlock;
        ASSERT_TRUE(out >> x25 >> ccitt >> unlock);
        char ours[32];
        std::snprintf(ours, sizeof ours, "%04X %04X %04X", pyx::Crc16X25(data.data(), data.size()),
                      pyx::BulkFrameCRC(data), pyx::UnlockCRC(data.data(), data.size(), seed));
        EXPECT_EQ(ours, x25 + " " + ccitt + " " + unlock) << "length " << data.size();
    }
}

} // namespace
