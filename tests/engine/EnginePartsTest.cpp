// The engine's pure parts: the receive ring, the masked dumps, the frames it builds, and the
// reading of the command line.
#include "BootFrames.h"
#include "FlashWrRx1.h"
#include "HexDump.h"
#include "RxBuffer.h"

#include <gtest/gtest.h>

#include <numeric>

namespace {

using pyx::Bytes;

TEST(RxBuffer, NeverHoldsMoreThanItsCapacityAndKeepsOrderAcrossTheWrap) {
    pyx::RxBuffer rx;
    // Far more than fits: the surplus is dropped, nothing is written outside the ring.
    Bytes big(3 * pyx::RxBuffer::kSize);
    std::iota(big.begin(), big.end(), 0);
    EXPECT_EQ(rx.write(big.data(), big.size()), pyx::RxBuffer::kCapacity);
    EXPECT_EQ(rx.count(), pyx::RxBuffer::kCapacity);
    EXPECT_EQ(rx.dropped(), big.size() - pyx::RxBuffer::kCapacity);
    EXPECT_EQ(rx.write(big.data(), 1), 0u);

    // Take most of it, then refill across the end of the ring: the order survives.
    for (std::size_t i = 0; i < 16000; ++i) ASSERT_EQ(rx.take(), std::uint8_t(i));
    const Bytes more{0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8, 0xA9, 0xAA};
    EXPECT_EQ(rx.write(more.data(), more.size()), more.size());
    EXPECT_EQ(rx.count(), pyx::RxBuffer::kCapacity - 16000 + more.size());
    for (std::size_t i = 16000; i < pyx::RxBuffer::kCapacity; ++i)
        ASSERT_EQ(rx.take(), std::uint8_t(i));
    EXPECT_EQ(rx.peek(9), 0xAA);
    EXPECT_EQ(rx.peek(10), 0x00); // never past what arrived
    for (auto b : more) EXPECT_EQ(rx.take(), b);
    EXPECT_EQ(rx.count(), 0u);
    EXPECT_EQ(rx.take(), 0x00);

    rx.write(more.data(), 3);
    rx.reset();
    EXPECT_EQ(rx.count(), 0u);
}

TEST(HexDump, ShowsEveryByteAsTwoDigitsAndMasksTheSecret) {
    const Bytes b{0x60, 0x10, 'A', 'B', 'C', 0x0F, 0xFF};
    EXPECT_EQ(pyx::HexDump("TX: ", b.data(), b.size()), "TX: 60 10 41 42 43 0F FF ");
    EXPECT_EQ(pyx::HexDump("TX: ", b.data(), b.size(), {2, 3}), "TX: 60 10 ** ** ** 0F FF ");
    EXPECT_EQ(pyx::HexDump("TX: ", b.data(), b.size(), {2, 3, 6}), "TX: 60 10 ** ** ** 0F ** ");
    EXPECT_EQ(pyx::HexDump("", b.data(), 0), "");
}

TEST(BootFrames, AreBuiltWithTheirSumsAndBigEndianFields) {
    const std::uint8_t zeros[256] = {};
    const Bytes program = pyx::ProgramFrame(0xFFFC0100u, zeros);
    struct Case {
        const char* what;
        Bytes frame;
        Bytes expected;
    } cases[] = {
        {"select device 8a02",
         pyx::BootFrame(0x10, {'8', 'a', '0', '2'}),
         {0x10, 0x04, 0x38, 0x61, 0x30, 0x32, 0xF1}},
        {"erase end marker by block", pyx::BootFrame(0x58, {0xFF}), {0x58, 0x01, 0xFF, 0xA8}},
        {"program end form", pyx::ProgramEndFrame(), {0x50, 0xFF, 0xFF, 0xFF, 0xFF, 0xB4}},
        {"new bit rate 115200, 13.56 MHz, 4 and 2",
         pyx::BootFrame(0x3F, {0x04, 0x80, 0x05, 0x4C, 0x02, 0x04, 0x02}),
         {0x3F, 0x07, 0x04, 0x80, 0x05, 0x4C, 0x02, 0x04, 0x02, 0xDD}},
        {"new bit rate, type 5",
         pyx::BootFrame(0x3F, {0x04, 0x80, 0x00, 0x00, 0x02, 0x02, 0x01}),
         {0x3F, 0x07, 0x04, 0x80, 0x00, 0x00, 0x02, 0x02, 0x01, 0x31}},
        {"rom version request",
         pyx::rw::CommandFrame(0x4F, {0x90, 0x00}),
         {0x02, 0x00, 0x4F, 0x02, 0x90, 0x00, 0x03, 0xE6, 0x0D}},
        {"chip version request",
         pyx::rw::CommandFrame(0x55, {0x90, 0x00}),
         {0x02, 0x00, 0x55, 0x02, 0x90, 0x00, 0x03, 0xEC, 0x0D}},
        {"operation mode",
         pyx::rw::CommandFrame(0x4E, {0x00, 0x00, 0x00, 0x08, 0x01, 0x00, 0x00}),
         {0x02, 0x00, 0x4E, 0x07, 0x00, 0x00, 0x00, 0x08, 0x01, 0x00, 0x00, 0x03, 0x63, 0x0D}},
        {"restart",
         pyx::rw::CommandFrame(0x4E, {0x9D}),
         {0x02, 0x00, 0x4E, 0x01, 0x9D, 0x03, 0xF1, 0x0D}},
    };
    for (const auto& c : cases) EXPECT_EQ(c.frame, c.expected) << c.what;

    ASSERT_EQ(program.size(), 262u);
    EXPECT_EQ(Bytes(program.begin(), program.begin() + 5), (Bytes{0x50, 0xFF, 0xFC, 0x01, 0x00}));
    EXPECT_EQ(std::uint8_t(std::accumulate(program.begin(), program.end(), 0)), 0);
}

TEST(CommandLine, OnlyTheFirstArgumentSelectsRewriteMode) {
    struct Case {
        std::vector<std::string> args;
        bool rewrite;
    } cases[] = {
        {{}, false},         {{"boot"}, true},       {{"  BOOT  "}, true}, {{"-Boot"}, true},
        {{"--boot"}, false}, {{"x", "boot"}, false}, {{"booting"}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(pyx::IsRewriteArgument(c.args), c.rewrite)
            << (c.args.empty() ? "(none)" : c.args[0]);
}

} // namespace
