#include "SimHarness.h"

#include "payloadgen/Payloads.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include <unistd.h>

namespace {

using namespace pyx::test::sim;
namespace pl = pyx::payload;

constexpr std::uint32_t kBase = 0xFFFC0000u;

std::string chars(const Bytes& b, std::size_t from, std::size_t n) {
    if (b.size() < from + n) return {};
    return std::string(b.begin() + std::ptrdiff_t(from), b.begin() + std::ptrdiff_t(from + n));
}

// Erases the user area as normal mode does (120 blocks top down, end marker) and programs the
// used blocks of rom up to FFFFBFFFh (end form after the last one). Returns the replies.
struct WriteResult {
    int eraseAcks = 0, programAcks = 0, programSent = 0;
    Bytes crcReply;
};
WriteResult eraseAndProgram(Bench& b, const std::vector<std::uint8_t>& rom, bool normal = true) {
    WriteResult r;
    EXPECT_EQ(b.ask({0x48}, 1), Bytes{0x06});
    const int blocks = normal ? 120 : 128;
    std::uint32_t a = normal ? 0xFFFFB800u : 0xFFFFF800u;
    for (int i = 0; i < blocks; ++i, a -= 2048)
        r.eraseAcks += b.ask(bootFrame(0x59, be32(a)), 1) == Bytes{0x06};
    EXPECT_EQ(b.ask(bootFrame(0x59, be32(0xFFFFFFFFu)), 1), Bytes{0x06});
    EXPECT_EQ(b.ask({0x43}, 1), Bytes{0x06});
    const std::size_t end = normal ? rom.size() - 0x4000 : rom.size();
    for (std::size_t off = 0; off < end; off += 256) {
        if (std::all_of(rom.begin() + std::ptrdiff_t(off), rom.begin() + std::ptrdiff_t(off + 256),
                        [](std::uint8_t x) { return x == 0xFF; }))
            continue;
        Bytes f{0x50};
        const Bytes addr = be32(kBase + std::uint32_t(off));
        f.insert(f.end(), addr.begin(), addr.end());
        f.insert(f.end(), rom.begin() + std::ptrdiff_t(off),
                 rom.begin() + std::ptrdiff_t(off + 256));
        f.push_back(pyx::BootSum(f));
        ++r.programSent;
        r.programAcks += b.ask(f, 1) == Bytes{0x06};
    }
    EXPECT_EQ(b.ask(hexBytes("50 FF FF FF FF B4"), 1), Bytes{0x06});
    r.crcReply = b.ask({0x9F}, 3);
    return r;
}

TEST(SimulatedRW, XPortAnswersQueryWriteAndIdentity) {
    Bench b;
    ASSERT_TRUE(b.started);
    const Bytes rec = b.udpAsk({0, 0, 0, 0xF8});
    ASSERT_EQ(rec.size(), 124u);
    EXPECT_EQ(Bytes(rec.begin(), rec.begin() + 4), (Bytes{0, 0, 0, 0xF9}));
    EXPECT_EQ(rec[21] & 0x0F, 8); // 115200 bit/s when fresh
    EXPECT_EQ(b.rw->xportSpeedCode(), 4);

    // A write stores the record as sent, high bits of the speed byte included.
    Bytes w{0, 0, 0, 0xFD};
    w.insert(w.end(), rec.begin() + 4, rec.end());
    w[21] = 0xA2; // 9600 bit/s with other bits set
    w[100] = 0x5C;
    const Bytes ack = b.udpAsk(w);
    ASSERT_GE(ack.size(), 4u);
    EXPECT_EQ(ack[3], 0xFB);
    EXPECT_EQ(b.rw->xportSpeedCode(), 0);
    b.pc.sleep(std::uint32_t(b.cfg.xportRestartMs)); // the module restarts after a write
    const Bytes again = b.udpAsk({0, 0, 0, 0xF8});
    EXPECT_EQ(Bytes(again.begin() + 4, again.end()), Bytes(w.begin() + 4, w.end()));

    const Bytes id = b.udpAsk({0, 0, 0, 0xF6});
    ASSERT_GE(id.size(), 30u);
    EXPECT_EQ(id[3], 0xF7);
    EXPECT_EQ(chars(id, 8, 2), "X1"); // the standard firmware's software type
    EXPECT_EQ(id[7], 6);

    // Written back, and restarted: the line is there again at 115200 bit/s.
    Bytes back{0, 0, 0, 0xFD};
    back.insert(back.end(), rec.begin() + 4, rec.end());
    ASSERT_EQ(b.udpAsk(back).size(), 4u);
    b.pc.sleep(std::uint32_t(b.cfg.xportRestartMs));
    ASSERT_TRUE(b.connect());
    EXPECT_EQ(b.ask(hexBytes("02 00 4F 02 90 00 03 E6 0D"), 17).size(), 17u);

    // Short writes and other codes are not answered.
    EXPECT_TRUE(b.udpAsk({0, 0, 0, 0xFD, 1, 2, 3}).empty());
    EXPECT_TRUE(b.udpAsk({0, 0, 0, 0x42}).empty());
}

TEST(SimulatedRW, ApplicationAnswersTheCommandFrames) {
    Bench b;
    ASSERT_TRUE(b.connect());
    struct Case {
        const char* what;
        Bytes request;
        std::size_t replyLength;
        char code;
    };
    const Case cases[] = {
        {"operating mode (updater)", hexBytes("02 00 4E 07 00 00 00 08 01 00 00 03 63 0D"), 7, '0'},
        {"operating mode (chip updater)", hexBytes("02 00 4E 07 00 00 00 00 00 00 00 03 5A 0D"), 7,
         '0'},
        {"ROM version", hexBytes("02 00 4F 02 90 00 03 E6 0D"), 17, '0'},
        {"CHIP version", hexBytes("02 00 55 02 90 00 03 EC 0D"), 18, '0'},
        {"parameter read FFh", hexBytes("02 00 4F 02 74 FF 03 C9 0D"), 11, '0'},
        {"parameter write 05h", rwFrame('N', {0x74, 0x05, 0x12, 0x34}), 7, '0'},
        {"wrong program-mode code",
         rwFrame('N', {0x9B, 'X', 'X', 'X', 'X', 'X', 'X', 'X', 'X', 'X'}), 7, '1'},
        {"unlock response without a challenge", rwFrame('N', {0x74, 0xFF, 0x00, 0x00}), 7, '1'},
        {"bad SUM", hexBytes("02 00 4F 02 90 00 03 E7 0D"), 7, '1'},
        {"unknown command", rwFrame('Z', {0x01}), 7, '1'},
    };
    for (const auto& c : cases) {
        const Bytes r = b.ask(c.request, c.replyLength);
        ASSERT_EQ(r.size(), c.replyLength) << c.what;
        EXPECT_EQ(r[0], 0x02) << c.what;
        EXPECT_EQ(r[2], std::uint8_t(c.code)) << c.what;
        EXPECT_EQ(r[r.size() - 3], 0x03) << c.what;
        EXPECT_EQ(r[r.size() - 2], pyx::RWFrameSum(r.data(), r.size() - 2)) << c.what;
        EXPECT_EQ(r.back(), 0x0D) << c.what;
    }
    EXPECT_EQ(chars(b.ask(cases[2].request, 17), 5, 9), pl::kOldRomVersion);
    EXPECT_EQ(chars(b.ask(cases[3].request, 18), 6, 9), pl::kOldChipVersion);
    const Bytes p = b.ask(rwFrame('O', {0x74, 0x05}), 11);
    EXPECT_EQ(chars(p, 4, 4), (std::string{0x74, 0x05, 0x12, 0x34}));
    // Bytes outside frames are ignored; a frame split over several sends is assembled.
    b.send(hexBytes("FF 00 02 00 4F 02"));
    b.pc.waitForEvents(20);
    b.sock->send(hexBytes("90 00 03 E6 0D"));
    ASSERT_TRUE(b.waitRx(17));
    EXPECT_EQ(chars(b.rx, 5, 9), pl::kOldRomVersion);
}

TEST(SimulatedRW, MismatchedSerialSpeedsGarbleTheBytes) {
    const Bytes frame = hexBytes("02 00 4F 02 90 00 03 E6 0D");
    EXPECT_EQ(pyx::sim::uartReceive(frame, 115200, 115200), frame);
    for (auto [tx, rx] :
         {std::pair{19200, 115200}, {115200, 19200}, {57600, 115200}, {9600, 38400}}) {
        const Bytes got = pyx::sim::uartReceive(frame, tx, rx);
        EXPECT_NE(got, frame) << tx << " -> " << rx;
    }
    // F0h at half the receiver's speed: the start bit and the low data bits read as 00h.
    EXPECT_EQ(pyx::sim::uartReceive({0xF0}, 57600, 115200).front(), 0x00);

    // The application at 115200 bit/s behind a channel at 19200: no valid reply.
    Bench b;
    ASSERT_TRUE(b.setXPortSpeed(1));
    ASSERT_TRUE(b.connect());
    const Bytes r = b.ask(frame, 17, 4000);
    EXPECT_FALSE(r.size() >= 17 && chars(r, 5, 9) == pl::kOldRomVersion);
    ASSERT_TRUE(b.setXPortSpeed(8));
    ASSERT_TRUE(b.connect());
    EXPECT_EQ(chars(b.ask(frame, 17), 5, 9), pl::kOldRomVersion);
}

TEST(SimulatedRW, WholeUpdateProgramsTheFlashAndTheLoaderStartsTheNewApplication) {
    Bench b;
    ASSERT_TRUE(b.connect());
    const std::uint16_t topBefore = b.rw->romTopCrc();
    ASSERT_EQ(b.climb(), "");
    EXPECT_TRUE(b.rw->inBootMode());
    // Not blank: the application and the loader are there.
    EXPECT_EQ(b.ask({0x4D}, 2), (Bytes{0xCD, 0x52}));

    const auto rom = pl::controlFirmwareRom(pl::kNewRomVersion);
    const WriteResult w = eraseAndProgram(b, rom);
    EXPECT_EQ(w.eraseAcks, 120);
    EXPECT_EQ(w.programSent, pl::kControlBlocksNormal);
    EXPECT_EQ(w.programAcks, w.programSent);
    const std::uint16_t want = pyx::Crc16X25(rom.data(), rom.size() - 0x4000);
    EXPECT_EQ(w.crcReply, (Bytes{0x9F, std::uint8_t(want >> 8), std::uint8_t(want)}));
    EXPECT_EQ(b.rw->romCrc(), want);
    EXPECT_EQ(b.rw->romTopCrc(), topBefore); // normal mode never touches the loader
    EXPECT_TRUE(b.rw->appIntact());
    EXPECT_EQ(b.rw->count("program"), pl::kControlBlocksNormal + 1);
    EXPECT_EQ(b.rw->count("erase"), 121);
    EXPECT_GT(b.rw->busyMs(), 120 * 18.0);

    // Memory read and sums see the same flash.
    const Bytes rd =
        b.ask(bootFrame(0x52, {0x01, 0xFF, 0xFC, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10}), 16 + 6);
    ASSERT_EQ(rd.size(), 22u);
    EXPECT_EQ(Bytes(rd.begin() + 5, rd.end() - 1), Bytes(rom.begin(), rom.begin() + 16));
    EXPECT_EQ(pyx::RWFrameSum(rd), 0); // SUM makes the frame add up to 0

    EXPECT_EQ(b.ask({0x9D}, 1), Bytes{0x9D});
    b.pc.sleep(1000); // the updater's ResWaitTime
    const Bytes v = b.ask(hexBytes("02 00 4F 02 90 00 03 E6 0D"), 17);
    EXPECT_EQ(chars(v, 5, 9), pl::kNewRomVersion);
    EXPECT_FALSE(b.rw->inBootMode());
}

TEST(SimulatedRW, InquiriesAnswerWithWholeFrames) {
    Bench b;
    ASSERT_TRUE(b.connect());
    ASSERT_EQ(b.climb(true, /*enter=*/false), ""); // inquiries come before the program/erase state
    struct Case {
        std::uint8_t cmd, reply;
        Bytes data;
    };
    std::uint32_t sum = 0;
    for (std::uint8_t x : b.rw->flash()) sum += x;
    const Case inquiries[] = {
        {0x25, 0x35, hexBytes("01 FF FC 00 00 FF FF FF FF")},
        {0x2A, 0x3A, {0x1D}},
        {0x2B, 0x3B, hexBytes("01 00 10 00 00 00 10 1F FF")},
        {0x4F, 0x5F, {0x1F, 0x00}},
    };
    const Case checks[] = {
        {0x4B, 0x5B, be32(sum)},
        {0x4F, 0x5F, {0x3F, 0x00}},
    };
    auto ask = [&](const Case& c) {
        Bytes want{c.reply, std::uint8_t(c.data.size())};
        want.insert(want.end(), c.data.begin(), c.data.end());
        want.push_back(pyx::BootSum(want));
        EXPECT_EQ(b.ask({c.cmd}, want.size()), want) << int(c.cmd);
    };
    auto wholeFrames = [&](std::initializer_list<std::uint8_t> cmds) {
        for (std::uint8_t cmd : cmds) {
            const Bytes r = b.ask({cmd}, 2);
            ASSERT_TRUE(b.waitRx(std::size_t(r.size() >= 2 ? r[1] + 3 : 3)));
            EXPECT_EQ(b.rx.size(), std::size_t(b.rx[1] + 3)) << int(cmd);
            EXPECT_EQ(pyx::RWFrameSum(b.rx), 0) << int(cmd);
        }
    };
    for (const auto& c : inquiries) ask(c);
    wholeFrames({0x20});
    ASSERT_EQ(b.ask({0x40}, 1), Bytes{0x06});
    for (const auto& c : checks) ask(c);
    wholeFrames({0x61});
}

TEST(SimulatedRW, LineTimingChargesTenBitTimesAByteAndTheDevicesOwnTime) {
    Bench b;
    ASSERT_TRUE(b.connect());
    ASSERT_EQ(b.climb(), "");
    ASSERT_EQ(b.ask({0x48}, 1), Bytes{0x06});
    std::uint32_t t0 = b.pc.tick();
    ASSERT_EQ(b.ask(bootFrame(0x59, be32(0xFFFC0000u)), 1), Bytes{0x06});
    // 7 bytes out and 1 back at 115200 bit/s, plus the erase time, rounded to the millisecond.
    const double eraseFloor = 8 * 10000.0 / 115200 + 18.0;
    const double eraseTook = double(std::uint32_t(b.rx.empty() ? 0 : b.pc.tick() - t0));
    EXPECT_NEAR(eraseTook, eraseFloor, 6.0); // ask() waits up to 5 ms past the reply
    ASSERT_EQ(b.ask(bootFrame(0x59, be32(0xFFFFFFFFu)), 1), Bytes{0x06});
    ASSERT_EQ(b.ask({0x43}, 1), Bytes{0x06});

    Bytes f{0x50, 0xFF, 0xFC, 0x00, 0x00};
    f.resize(5 + 256, 0x5A);
    f.push_back(pyx::BootSum(f));
    const double busy0 = b.rw->busyMs(), wire0 = b.rw->wireMs();
    t0 = b.pc.tick();
    b.send(f);
    ASSERT_TRUE(b.waitRx(1));
    const double took = double(std::uint32_t(b.pc.tick() - t0));
    const double floor = 263 * 10000.0 / 115200 + 1.5;
    EXPECT_NEAR(took, floor, 1.0);
    EXPECT_NEAR((b.rw->busyMs() - busy0) + (b.rw->wireMs() - wire0), floor, 0.01);
}

TEST(SimulatedRW, NegativeRepliesCarryTheErrorCodes) {
    Bench b;
    ASSERT_TRUE(b.connect());
    Bytes pm{0x9B};
    pm.insert(pm.end(), b.cfg.keys.progModeCode.begin(), b.cfg.keys.progModeCode.end());
    ASSERT_EQ(b.ask(rwFrame('N', pm), 7)[2], '0');
    b.sock->close();
    ASSERT_TRUE(b.setXPortSpeed(1));
    ASSERT_TRUE(b.connect());
    ASSERT_EQ(b.ask(Bytes(10, 0x00), 1, 200), Bytes{0x00});
    EXPECT_EQ(b.ask({0x54}, 1), Bytes{0xFF}); // not 55h: matching confirmation error
    ASSERT_EQ(b.ask({0x55}, 1), Bytes{0xE6});

    struct Case {
        const char* what;
        Bytes request;
        Bytes reply;
    };
    const Case selecting[] = {
        {"wrong device code", bootFrame(0x10, bytesOf("7505")), {0x90, 0x21}},
        {"bad SUM", hexBytes("10 04 38 61 30 32 F2"), {0x90, 0x11}},
        {"erase before the program/erase state", {0x48}, {0xC8, 0x80}},
        {"unknown command", {0x99}, {0x19, 0x80}},
        {"program/erase command", {0x43}, {0xC3, 0x80}},
    };
    for (const auto& c : selecting) EXPECT_EQ(b.ask(c.request, c.reply.size()), c.reply) << c.what;
    ASSERT_EQ(b.ask(hexBytes("10 04 38 61 30 32 F1"), 1), Bytes{0x46});
    EXPECT_EQ(b.ask(bootFrame(0x3F, {0x24, 0x00, 0, 0, 2, 2, 1}), 2), (Bytes{0xBF, 0x24}));
    EXPECT_EQ(b.ask(bootFrame(0x3F, {0x04, 0x80, 0, 0, 2, 2}), 2), (Bytes{0xBF, 0x2B}));
    ASSERT_EQ(b.ask(hexBytes("3F 07 04 80 00 00 02 02 01 31"), 1), Bytes{0x06});
    b.sock->close();
    ASSERT_TRUE(b.setXPortSpeed(8));
    ASSERT_TRUE(b.connect());
    ASSERT_EQ(b.ask({0x06}, 1), Bytes{0x06});
    ASSERT_EQ(b.ask({0x40}, 1), Bytes{0x06});

    ASSERT_EQ(b.ask({0x48}, 1), Bytes{0x06});
    EXPECT_EQ(b.ask(bootFrame(0x59, be32(0x00001000u)), 2), (Bytes{0xD9, 0x29}));
    EXPECT_EQ(b.ask(bootFrame(0x59, be32(0xFFFC0400u)), 2), (Bytes{0xD9, 0x29}));
    EXPECT_EQ(b.ask(bootFrame(0x58, {0x03}), 2), (Bytes{0xD8, 0x29}));
    EXPECT_EQ(b.ask(hexBytes("58 01 FF A8"), 1), Bytes{0x06}); // end of erasure
    ASSERT_EQ(b.ask({0x43}, 1), Bytes{0x06});
    auto prog = [](std::uint32_t a, std::uint8_t fill) {
        Bytes f{0x50};
        const Bytes ab = be32(a);
        f.insert(f.end(), ab.begin(), ab.end());
        f.resize(5 + 256, fill);
        f.push_back(pyx::BootSum(f));
        return f;
    };
    const Case programming[] = {
        {"programming an unerased area", prog(0xFFFC0000u, 0x11), {0xD0, 0x53}},
        {"unaligned address", prog(0xFFFC0010u, 0x11), {0xD0, 0x2A}},
        {"address outside the area", prog(0x00000100u, 0x11), {0xD0, 0x2A}},
    };
    for (const auto& c : programming) EXPECT_EQ(b.ask(c.request, 2), c.reply) << c.what;
    Bytes bad = prog(0xFFFC0000u, 0x11);
    bad.back() = std::uint8_t(bad.back() + 1);
    EXPECT_EQ(b.ask(bad, 2), (Bytes{0xD0, 0x11}));
    // The status inquiry reports the state and the error of the command just before.
    EXPECT_EQ(b.ask({0x4F}, 5),
              (Bytes{0x5F, 0x02, 0x4F, 0x11, pyx::BootSum(Bytes{0x5F, 0x02, 0x4F, 0x11})}));
    EXPECT_EQ(b.ask(hexBytes("50 FF FF FF FF B4"), 1), Bytes{0x06});
    EXPECT_EQ(b.ask({0x4F}, 5),
              (Bytes{0x5F, 0x02, 0x3F, 0x00, pyx::BootSum(Bytes{0x5F, 0x02, 0x3F, 0x00})}));
}

TEST(SimulatedRW, LoaderStartsTheApplicationOnlyWhenItIsIntact) {
    enum Runs { App, Boot, Nothing };
    struct Case {
        const char* what;
        bool bootPin;                     // at the power-up after the erasure
        std::uint32_t eraseFrom, eraseTo; // blocks erased, top down (none: 0)
        Runs runs;
    };
    const Case cases[] = {
        {"fresh", false, 0, 0, App},
        {"boot pin", true, 0, 0, Boot},
        {"half-written application", false, 0xFFFFB800u, 0xFFFF0000u, Boot},
        {"loader erased by an unfinished rewrite", false, 0xFFFFF800u, 0xFFFFC000u, Nothing},
        {"loader erased, boot pin", true, 0xFFFFF800u, 0xFFFFC000u, Boot},
    };
    const auto dir = std::filesystem::path(::testing::TempDir()) /
                     ("pyx-sim-loader-" + std::to_string(::getpid()));
    for (const Case& c : cases) {
        std::filesystem::remove_all(dir);
        pyx::sim::SimConfig cfg;
        cfg.stateDir = dir.string();
        if (c.eraseFrom) {
            Bench before(cfg);
            ASSERT_TRUE(before.connect());
            ASSERT_EQ(before.climb(), "") << c.what;
            ASSERT_EQ(before.ask({0x48}, 1), Bytes{0x06});
            for (std::uint32_t a = c.eraseFrom; a >= c.eraseTo; a -= 2048)
                ASSERT_EQ(before.ask(bootFrame(0x59, be32(a)), 1), Bytes{0x06});
        }
        cfg.boot = c.bootPin;
        Bench b(cfg); // power up on what the flash holds now
        ASSERT_TRUE(b.started);
        EXPECT_EQ(b.rw->inBootMode(), c.runs == Boot) << c.what;
        const pyx::sim::McuRuns runs[] = {pyx::sim::McuRuns::Application, pyx::sim::McuRuns::BootProgram,
                                        pyx::sim::McuRuns::Nothing};
        EXPECT_EQ(b.rw->mcuRuns(), runs[c.runs]) << c.what;
        ASSERT_TRUE(b.connect());
        const Bytes v = b.ask(hexBytes("02 00 4F 02 90 00 03 E6 0D"), 17, 1000);
        EXPECT_EQ(v.size() >= 17, c.runs == App) << c.what;
        if (c.runs != App) { // bit-rate matching at 19200 bit/s answers only in boot mode
            ASSERT_TRUE(b.setXPortSpeed(1));
            ASSERT_TRUE(b.connect());
            EXPECT_EQ(b.ask(Bytes(10, 0x00), 1, 200).size(), c.runs == Boot ? 1u : 0u) << c.what;
        }
    }
    std::filesystem::remove_all(dir);
}

TEST(SimulatedRW, RewriteFromBootModeRestoresLoaderAndApplication) {
    pyx::sim::SimConfig cfg;
    cfg.boot = true;
    Bench b(cfg);
    ASSERT_TRUE(b.setXPortSpeed(1)); // the XPort is left at 115200 bit/s; rewrite starts here
    ASSERT_TRUE(b.connect());
    ASSERT_EQ(b.climb(false), "");
    const auto rom = pl::controlFirmwareRom(pl::kNewRomVersion);
    const WriteResult w = eraseAndProgram(b, rom, false);
    EXPECT_EQ(w.eraseAcks, 128);
    EXPECT_EQ(w.programSent, pl::kControlBlocksRewrite);
    EXPECT_EQ(w.programAcks, w.programSent);
    EXPECT_EQ(b.rw->flash(), rom);
    EXPECT_TRUE(b.rw->loaderIntact());
    // The boot request holds at power-up only: the restart starts the firmware just written.
    EXPECT_EQ(b.ask({0x9D}, 1), Bytes{0x9D});
    b.pc.sleep(1000);
    EXPECT_FALSE(b.rw->inBootMode());
    EXPECT_EQ(chars(b.ask(hexBytes("02 00 4F 02 90 00 03 E6 0D"), 17), 5, 9), pl::kNewRomVersion);
}

TEST(SimulatedRW, StateSurvivesARestartOnTheSameFolder) {
    const auto dir = std::filesystem::path(::testing::TempDir()) /
                     ("pyx-sim-state-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    std::string report, err;
    ASSERT_TRUE(pyx::sim::SimulatedRW::inspect(dir.string(), report, err)) << err;
    EXPECT_NE(report.find("rom_version: V2.31R097\n"), std::string::npos);
    EXPECT_NE(report.find("app_intact: yes\nchip_intact: yes\nxport_speed_code: 4\n"),
              std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(dir)); // inspecting creates nothing

    std::uint16_t crcAfter = 0;
    {
        pyx::sim::SimConfig cfg;
        cfg.stateDir = dir.string();
        Bench b(cfg);
        ASSERT_TRUE(b.started) << b.rw->lastError();
        ASSERT_TRUE(b.connect());
        ASSERT_EQ(b.climb(), "");
        ASSERT_EQ(b.ask({0x48}, 1), Bytes{0x06});
        ASSERT_EQ(b.ask(bootFrame(0x59, be32(0xFFFFB800u)), 1), Bytes{0x06});
        crcAfter = b.rw->romCrc();
    } // the process ends without saving anything more
    const auto size = std::filesystem::file_size(dir / "rw-memory.bin");
    {
        pyx::sim::SimConfig cfg;
        cfg.stateDir = dir.string();
        Bench b(cfg);
        ASSERT_TRUE(b.started);
        EXPECT_EQ(b.rw->romCrc(), crcAfter);
        EXPECT_EQ(b.rw->xportSpeedCode(), 4); // the last speed written
        EXPECT_FALSE(b.rw->appIntact());
        EXPECT_TRUE(b.rw->inBootMode());
    }
    EXPECT_EQ(std::filesystem::file_size(dir / "rw-memory.bin"), size);
    ASSERT_TRUE(pyx::sim::SimulatedRW::inspect(dir.string(), report, err));
    EXPECT_NE(report.find("app_intact: no\n"), std::string::npos);

    // A file that is not ours is refused and left as it is.
    { std::ofstream(dir / "rw-memory.bin", std::ios::trunc) << "something else"; }
    pyx::sim::SimConfig cfg;
    cfg.stateDir = dir.string();
    Bench b(cfg);
    EXPECT_FALSE(b.started);
    EXPECT_EQ(std::filesystem::file_size(dir / "rw-memory.bin"), 14u);
    std::filesystem::remove_all(dir);
}

// The boot program takes the host's starting bit rate as a real RX231 does: ten 00h bytes at
// 9600 or 19200 bit/s match, and the exchange runs at that rate until the new-bit-rate command;
// at other rates the 00h bytes are not answered.
TEST(SimulatedRW, BootProgramMatchesTheHostsStartingBitRate) {
    struct Case {
        int moduleValue, baud;
        bool matches;
    };
    for (const Case c : {Case{2, 9600, true}, Case{1, 19200, true}, Case{0, 38400, false},
                         Case{8, 115200, false}}) {
        SCOPED_TRACE(c.baud);
        pyx::sim::SimConfig cfg;
        cfg.boot = true;
        Bench b(cfg);
        ASSERT_TRUE(b.setXPortSpeed(c.moduleValue));
        ASSERT_TRUE(b.connect());
        const Bytes answer = b.ask(Bytes(10, 0x00), 1, 200);
        if (!c.matches) {
            EXPECT_TRUE(answer.empty());
            continue;
        }
        EXPECT_EQ(answer, Bytes{0x00});
        EXPECT_EQ(b.ask({0x55}, 1), Bytes{0xE6});
        // At the matched rate: device selection, an inquiry, and no clock mode before the new
        // bit rate, which then moves both ends to 115200 bit/s.
        EXPECT_EQ(b.ask(hexBytes("10 04 38 61 30 32 F1"), 1), Bytes{0x46});
        EXPECT_EQ(b.ask({0x4F}, 5),
                  (Bytes{0x5F, 0x02, 0x12, 0x00, pyx::BootSum(Bytes{0x5F, 0x02, 0x12, 0x00})}));
        EXPECT_EQ(b.ask(hexBytes("3F 07 04 80 00 00 02 02 01 31"), 1), Bytes{0x06});
        b.sock->close();
        ASSERT_TRUE(b.setXPortSpeed(8));
        ASSERT_TRUE(b.connect());
        EXPECT_EQ(b.ask({0x06}, 1), Bytes{0x06});
        EXPECT_EQ(b.ask({0x40}, 1), Bytes{0x06});
    }
}

// A host on the serial line besides the XPort (the program's pseudo-terminal) hears the
// microcontroller and talks to it at its own speed; at another speed than the
// microcontroller's, the bytes are garbled both ways.
TEST(SimulatedRW, FurtherLineHostTalksToTheMicrocontroller) {
    struct Host : pyx::sim::LineHost {
        int baud = 115200;
        Bytes heard;
        void fromMcu(const Bytes& bytes, int b) override {
            const Bytes got = pyx::sim::uartReceive(bytes, b, baud);
            heard.insert(heard.end(), got.begin(), got.end());
        }
    } host;
    Bench b;
    b.rw->attachLineHost(&host);
    const Bytes frame = hexBytes("02 00 4F 02 90 00 03 E6 0D"); // ROM version
    b.rw->lineHostSend(frame, host.baud);
    ASSERT_TRUE(b.pc.waitUntil([&] { return host.heard.size() >= 17; }, 1000));
    EXPECT_EQ(chars(host.heard, 5, 9), pl::kOldRomVersion);

    host.heard.clear();
    host.baud = 57600;
    b.rw->lineHostSend(frame, host.baud);
    b.pc.sleep(500);
    b.pc.pump();
    EXPECT_NE(chars(host.heard, 5, 9), pl::kOldRomVersion);

    b.rw->attachLineHost(nullptr); // the XPort side goes on alone
    ASSERT_TRUE(b.connect());
    EXPECT_EQ(chars(b.ask(frame, 17), 5, 9), pl::kOldRomVersion);
}

} // namespace
