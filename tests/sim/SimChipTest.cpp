#include "SimHarness.h"

#include "payloadgen/Payloads.h"

#include <gtest/gtest.h>

namespace {

using namespace pyx::test::sim;
namespace pl = pyx::payload;

const Bytes kChipVersion = hexBytes("02 00 55 02 90 00 03 EC 0D");
const Bytes kRestartChip = hexBytes("02 00 55 01 9D 03 F8 0D");
const Bytes kStart = hexBytes("BB 00 B1 00 00 7E 09 30");
const Bytes kFinish = hexBytes("BB 00 08 00 00 7E 0B 96");

// UnlockChip as the chip updater does it; the reply code of the response frame.
char unlock(Bench& b, int mode, bool rightSeed = true) {
    const Bytes ch = b.ask(hexBytes("02 00 4F 02 74 FF 03 C9 0D"), 11);
    if (ch.size() < 11 || ch[2] != '0' || ch[4] != 0x74) return '?';
    Bytes block = bytesOf(b.cfg.keys.chipAccessCode);
    block.push_back(ch[6]);
    block.push_back(ch[7]);
    std::uint16_t seed = b.cfg.keys.unlockSeed[std::size_t(mode)];
    if (!rightSeed) seed = std::uint16_t(seed ^ 0x0100);
    const std::uint16_t resp = pyx::UnlockCRC(block.data(), block.size(), seed);
    const Bytes r =
        b.ask(rwFrame('N', {0x74, 0xFF, std::uint8_t(resp), std::uint8_t(resp >> 8)}), 7);
    return r.size() >= 7 ? char(r[2]) : '?';
}

// A bulk reply: BBh, type, status, length 0000h, 7Eh, CRC. Returns the status, or '?'.
char bulkStatus(const Bytes& r, std::uint8_t type) {
    if (r.size() != 8 || r[0] != 0xBB || r[1] != type || r[3] || r[4] || r[5] != 0x7E) return '?';
    if (pyx::BulkFrameCRC(r.data() + 1, 5) != std::uint16_t(r[6] << 8 | r[7])) return '?';
    return char(r[2]);
}

Bytes writeRecords(std::uint32_t a, const std::vector<std::uint8_t>& mem) {
    Bytes p{std::uint8_t(a >> 8), std::uint8_t(a)};
    for (std::uint32_t i = 0; i < 128; ++i) p.push_back(a + i < mem.size() ? mem[a + i] : 0x00);
    return bulkFrame('X', 0xB1, p);
}

Bytes writeRecord(std::uint32_t a, const std::vector<std::uint8_t>& mem) {
    Bytes f{0xBB, 'W', std::uint8_t(a >> 8), std::uint8_t(a)};
    for (std::uint32_t i = 0; i < 16; ++i) f.push_back(a + i < mem.size() ? mem[a + i] : 0x00);
    f.push_back(0x7E);
    const std::uint16_t crc = pyx::BulkFrameCRC(f.data() + 1, f.size() - 1);
    f.push_back(std::uint8_t(crc >> 8));
    f.push_back(std::uint8_t(crc));
    return f;
}

std::string version(const Bytes& r) {
    return r.size() >= 18 && r[2] == '0' ? std::string(r.begin() + 6, r.begin() + 15) : "";
}

TEST(SimChip, UnlockedWriteInMultiBlockFramesReplacesTheChipFirmware) {
    Bench b;
    ASSERT_TRUE(b.connect());
    // Locked: the write is refused.
    EXPECT_EQ(bulkStatus(b.ask(kStart, 8), 0x00), '1');
    EXPECT_EQ(unlock(b, 0, false), '1');
    EXPECT_EQ(bulkStatus(b.ask(kStart, 8), 0x00), '1');
    ASSERT_EQ(unlock(b, 0), '0');
    EXPECT_EQ(b.rw->count("unlock"), 4); // a challenge and a response each

    const auto mem = pl::chipFirmwareMemory(pl::kNewChipVersion);
    ASSERT_EQ(bulkStatus(b.ask(kStart, 8), 0x00), '0');
    EXPECT_FALSE(b.rw->chipIntact());
    EXPECT_EQ(version(b.ask(kChipVersion, 7)), ""); // not while it is being written
    int ok = 0, frames = 0;
    for (std::uint32_t a = 0; a < mem.size(); a += 128, ++frames)
        ok += bulkStatus(b.ask(writeRecords(a, mem), 8), 'X') == '0';
    EXPECT_EQ(frames, 491);
    EXPECT_EQ(ok, frames);
    EXPECT_EQ(bulkStatus(b.ask(kFinish, 8), 0x00), '0');
    EXPECT_TRUE(b.rw->chipIntact());
    EXPECT_EQ(b.rw->chipCrc(), pyx::Crc16X25(mem.data(), mem.size()));
    EXPECT_EQ(version(b.ask(kChipVersion, 18)), pl::kNewChipVersion);

    // Frames damaged on the way or without whole records are refused and write nothing.
    Bytes bad = writeRecords(0, mem);
    bad[10] ^= 0xFF;
    EXPECT_EQ(bulkStatus(b.ask(bad, 8), 'X'), '1');
    ASSERT_EQ(bulkStatus(b.ask(kStart, 8), 0x00), '0');
    for (const Bytes& p : {Bytes{}, Bytes{0x00}, Bytes(2 + 15, 0x00), Bytes(2 + 17, 0x00)})
        EXPECT_EQ(bulkStatus(b.ask(bulkFrame('X', 0xB1, p), 8), 'X'), '1') << p.size();
    EXPECT_EQ(
        bulkStatus(b.ask(bulkFrame('X', 0xB1, {0xFF, 0xF8, 1,  2,  3,  4,  5,  6,  7,  8,  9,  10,
                                               11,   12,   13, 14, 15, 16, 17, 18, 19, 20, 21, 22,
                                               23,   24,   25, 26, 27, 28, 29, 30, 31, 32}),
                         8),
                   'X'),
        '1')
        << "past the end of the chip's memory";
    // A write that misses records (here the refused ones, never sent again) does not end in a
    // valid image, however many others arrived.
    for (std::uint32_t a = 128; a < mem.size(); a += 128)
        ASSERT_EQ(bulkStatus(b.ask(writeRecords(a, mem), 8), 'X'), '0');
    EXPECT_EQ(bulkStatus(b.ask(kFinish, 8), 0x00), '1');
    EXPECT_FALSE(b.rw->chipIntact());
    EXPECT_EQ(version(b.ask(kChipVersion, 7)), "");
    // The R/W restart answers, then the application restarts and is locked again.
    EXPECT_EQ(b.ask(hexBytes("02 00 4E 01 9D 03 F1 0D"), 7)[2], '0');
    b.pc.sleep(500);
    EXPECT_EQ(bulkStatus(b.ask(kStart, 8), 0x00), '1');
}

TEST(SimChip, HalfWrittenChipIsSilentUntilRewrittenThroughItsLoader) {
    pyx::sim::SimConfig cfg;
    cfg.faults.push_back({pyx::sim::FaultKind::PowerCut, "chip-block", 100});
    Bench b(cfg);
    ASSERT_TRUE(b.connect());
    ASSERT_EQ(unlock(b, 0), '0');
    const auto mem = pl::chipFirmwareMemory(pl::kNewChipVersion);
    ASSERT_EQ(bulkStatus(b.ask(kStart, 8), 0x00), '0');
    for (std::uint32_t a = 0; a < 128 * 100; a += 128) b.ask(writeRecords(a, mem), 8, 600);
    ASSERT_TRUE(b.rw->poweredOff());
    ASSERT_TRUE(b.rw->powerCycle());
    ASSERT_TRUE(b.connect());
    EXPECT_FALSE(b.rw->chipIntact());
    const Bytes silent = b.ask(kChipVersion, 7);
    ASSERT_EQ(silent.size(), 7u);
    EXPECT_EQ(silent[2], '1');

    // The chip updater's rewrite mode: unlock, restart refused, loader unlock, restart, unlock.
    ASSERT_EQ(unlock(b, 0), '0');
    EXPECT_EQ(b.ask(kRestartChip, 7)[2], '1');
    ASSERT_EQ(unlock(b, 1), '0');
    EXPECT_EQ(b.ask(kRestartChip, 7)[2], '0');
    ASSERT_EQ(unlock(b, 0), '0');
    ASSERT_EQ(bulkStatus(b.ask(kStart, 8), 0x00), '0');
    for (std::uint32_t a = 0; a < mem.size(); a += 16)
        ASSERT_EQ(bulkStatus(b.ask(writeRecord(a, mem), 8), 'W'), '0') << a;
    EXPECT_EQ(bulkStatus(b.ask(kFinish, 8), 0x00), '0');
    EXPECT_EQ(version(b.ask(kChipVersion, 18)), pl::kNewChipVersion);
    EXPECT_EQ(b.rw->chipCrc(), pyx::Crc16X25(mem.data(), mem.size()));
}

} // namespace
