// The exchange rules of the engine against a scripted peer: reading replies by position, the
// negative-reply rule, the size rules of inquiry replies, the link's own behaviour.
#include "FlashWrRx1.h"
#include "RecordingUi.h"
#include "ScriptedPeer.h"
#include "log/Memo.h"
#include "platform/VirtualWorld.h"

#include "checksum/Checksums.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

namespace {

using pyx::Bytes;

struct Fixture {
    explicit Fixture(int cpuType = 5, float freq = 13.56f) {
        pyx::tagRS232CPara s;
        s.fCPUType = cpuType;
        s.freq = freq;
        engine = std::make_unique<pyx::TFlashWrRXCont>(pc, memo, ui, s);
        engine->TCPIPPara.TCPServAddr = "192.168.0.200";
        engine->TCPIPPara.TCPServPort = 9004;
        engine->fDispDebugInfo = 1;
    }
    std::uint32_t elapsedSince(std::uint32_t t0) const { return pc.tick() - t0; }

    pyx::VirtualWorld world{5};
    pyx::VirtualNode& pc = world.createNode("pc", "192.168.0.10");
    pyx::VirtualNode& dev = world.createNode("rw", "192.168.0.200");
    pyx::test::ScriptedPeer peer{dev};
    pyx::MemoRecorder memo;
    pyx::test::RecordingUi ui;
    std::unique_ptr<pyx::TFlashWrRXCont> engine;
};

Bytes withSum(Bytes b) {
    std::uint8_t sum = 0;
    for (auto x : b) sum = std::uint8_t(sum + x);
    b.push_back(std::uint8_t(-sum));
    return b;
}

TEST(Exchange, VersionRepliesAreTakenByPositionOnly) {
    struct Case {
        const char* what;
        bool rom;
        Bytes reply;
        bool ok;
        std::string version;
        std::string shown; // in the log line
    } cases[] = {
        // 17 arbitrary bytes: the 9 characters at bytes 5-13, whatever code and checksum say.
        {"rom, 17 arbitrary bytes", true,
         Bytes{0xEE, 0xEE, 'x', 0xEE, 0xEE, 'V', '9', '.', '9', '9', 'Z', '1', '2', '3', 0, 0, 0},
         true, "V9.99Z123", "V9.99Z123"},
        {"chip, 18 bytes", false,
         Bytes{2, 0, '0', 0x0B, 0x90, 0, 'V', '2', '.', '4', '0', 'C', '1', '0', '1', 3, 0, 0x0D},
         true, "V2.40C101", "V2.40C101"},
        // The version is kept as sent; the log shows it escaped, on one line.
        {"rom, control bytes", true,
         Bytes{2, 0, '0', 0x0B, 0x90, 0x1B, '[', '2', 'J', '\r', '\n', 'O', 'K', 0xFF, 3, 0, 0x0D},
         true, "\x1B[2J\r\nOK\xFF", "\\x1B[2J\\x0D\\x0AOK\\xFF"},
        {"chip, 17 bytes only", false, Bytes(17, 'A'), false, "", ""},
        {"rom, 16 bytes only", true, Bytes(16, 'A'), false, "", ""},
    };
    for (const auto& c : cases) {
        Fixture f;
        ASSERT_TRUE(f.engine->OpenLink());
        f.peer.then(c.reply);
        const std::uint32_t t0 = f.pc.tick();
        const bool ok = c.rom ? f.engine->GetRomVersion(true) : f.engine->GetChipVersion(true);
        EXPECT_EQ(ok, c.ok) << c.what;
        EXPECT_EQ(c.rom ? f.engine->RomVersion : f.engine->ChipVersion, c.version) << c.what;
        if (!c.ok) {
            EXPECT_GE(f.elapsedSince(t0), 4000u) << c.what;
            EXPECT_TRUE(f.memo.contains("Time Over(10)")) << c.what;
        } else {
            EXPECT_TRUE(f.memo.contains((c.rom ? "ROM Version : " : "CHIP Version : ") + c.shown))
                << c.what;
        }
    }
}

TEST(Exchange, ProgramModeRequestOnlyFailsOnAnExplicitRefusal) {
    struct Case {
        const char* what;
        Bytes reply;
        bool ok;
        const char* line;
    } cases[] = {
        {"acknowledged", Bytes{2, 0, '0', 0, 3, 0x0D}, true, "ACK Recieve"},
        {"refused", Bytes{2, 0, '1', 0, 3, 0x0D}, false, "Error"},
        {"no answer", Bytes{}, true, "Time Over(10)"},
        {"answer too short", Bytes{2, 0, '1', 0, 3}, true, "Time Over(10)"},
    };
    for (const auto& c : cases) {
        Fixture f;
        ASSERT_TRUE(f.engine->OpenLink());
        f.peer.then(c.reply);
        EXPECT_EQ(f.engine->SetProgMode(), c.ok) << c.what;
        EXPECT_TRUE(f.memo.contains(c.line)) << c.what;
        ASSERT_EQ(f.peer.received.size(), 17u) << c.what;
        EXPECT_EQ(f.peer.received[4], 0x9B);
        EXPECT_EQ(std::string(f.peer.received.begin() + 5, f.peer.received.begin() + 14),
                  f.engine->ProgModeCode);
    }
}

TEST(Exchange, NegativeRepliesAndInquiryReplies) {
    Fixture f;
    ASSERT_TRUE(f.engine->OpenLink());

    // A negative reply with its error byte: logged, false at once.
    f.peer.then({0x15, 0x29});
    std::uint32_t t0 = f.pc.tick();
    EXPECT_FALSE(f.engine->EraseBlockAt(0xFFFFF800u));
    EXPECT_LT(f.elapsedSince(t0), 100u);
    EXPECT_EQ(f.memo.lines().back(), "エラーコード: 29");

    // Without its error byte: the rest of the time-out passes and nothing is logged.
    f.peer.then({0x15});
    const std::size_t before = f.memo.lines().size();
    t0 = f.pc.tick();
    EXPECT_FALSE(f.engine->SelectErase());
    EXPECT_GE(f.elapsedSince(t0), 4000u);
    for (std::size_t i = before; i < f.memo.lines().size(); ++i) // only the dumps
        EXPECT_EQ(f.memo.lines()[i].rfind("エラーコード", 0), std::string::npos);

    // An inquiry reply with a size of 80h or more is read with that unsigned size.
    Bytes big{0x35, 0x81};
    for (int i = 0; i < 0x81; ++i) big.push_back(std::uint8_t(i));
    f.peer.then(withSum(big));
    Bytes reply;
    EXPECT_TRUE(f.engine->InquireUserArea(reply));
    EXPECT_EQ(reply.size(), 0x81u + 3);

    // A wrong SUM or a wrong reply code fails.
    Bytes bad = withSum({0x35, 0x01, 0x07});
    bad.back() ^= 1;
    f.peer.then(bad);
    EXPECT_FALSE(f.engine->InquireUserArea(reply));
    f.peer.then(withSum({0x36, 0x01, 0x07}));
    EXPECT_FALSE(f.engine->InquireUserArea(reply));

    // A memory-read reply whose size exceeds what is kept is refused without being read on.
    f.peer.then({0x52, 0x7F, 0xFF, 0xFF, 0xFF, 0x00});
    EXPECT_FALSE(f.engine->ReadMemory(1, 0xFFFA0000u, 256, false));
    Bytes mem{0x52, 0x00, 0x00, 0x00, 0x03, 0xAA, 0xBB, 0xCC};
    f.peer.then(withSum(mem));
    EXPECT_TRUE(f.engine->ReadMemory(1, 0xFFFA0000u, 3, true));
    EXPECT_EQ(f.engine->ReplyBuffer().size(), 9u);
    EXPECT_EQ(f.peer.received[f.peer.received.size() - 12], 0xFF); // normal-mode request code
}

TEST(Exchange, ASendDropsWhatWasWaitingAndOpenLinkReconnects) {
    Fixture f;
    ASSERT_TRUE(f.engine->OpenLink());
    f.pc.sleep(1); // the peer takes the connection
    f.peer.push({0x01, 0x02, 0x03});
    EXPECT_TRUE(f.engine->WaitRx(1000, 3));
    EXPECT_TRUE(f.engine->WaitRx(1000, 0));
    const std::uint8_t cmd = 0x4D;
    f.engine->SendBytes(&cmd, 1);
    EXPECT_EQ(f.engine->RxCount(), 0);

    // A flood far beyond the ring: the surplus is dropped, what is kept is in order.
    Bytes flood(40000);
    for (std::size_t i = 0; i < flood.size(); ++i) flood[i] = std::uint8_t(i);
    f.peer.push(flood);
    EXPECT_FALSE(f.engine->WaitRx(500, 20000));
    EXPECT_EQ(f.engine->RxCount(), int(pyx::RxBuffer::kCapacity));
    EXPECT_EQ(f.engine->RxByte(), 0x00);
    EXPECT_EQ(f.engine->RxByte(), 0x01);

    EXPECT_TRUE(f.engine->OpenLink()); // open: closed first, then connected again
    EXPECT_TRUE(f.engine->IsLinkOpen());
    EXPECT_EQ(f.engine->RxCount(), 0);
    f.engine->CloseLink();
    EXPECT_FALSE(f.engine->IsLinkOpen());
    EXPECT_EQ(f.engine->SendBytes(&cmd, 1), 0);
    const std::uint32_t t0 = f.pc.tick();
    EXPECT_FALSE(f.engine->WaitRx(4000, 1));
    EXPECT_GE(f.elapsedSince(t0), 4000u);
}

// An RX630 (type 6) boot program, played by the peer: clock modes are asked and selected,
// ratios and frequency come from the settings, and the erasure goes by block numbers.
TEST(Exchange, OtherCpuTypesSelectAClockModeAndEraseByBlockNumber) {
    Fixture f(6);
    ASSERT_TRUE(f.engine->OpenLink());
    int zeros = 0;
    std::vector<Bytes> frames;
    f.peer.respondWith([&](const Bytes& c) -> Bytes {
        frames.push_back(c);
        switch (c[0]) {
        case 0x00: // zeros sent back to back may arrive together
            zeros += int(c.size());
            return zeros == 10 ? Bytes{0x00} : Bytes{};
        case 0x55:
            return {0xE6};
        case 0x21:
            return withSum({0x31, 0x02, 0x07, 0x01});
        case 0x40:
            return {0x26};
        case 0x4D:
            return {0x15, 0x52}; // not blank
        default:
            return {0x06};
        }
    });
    f.ui.fCpuProg = 1;
    ASSERT_TRUE(f.engine->BootSetup());
    ASSERT_TRUE(f.engine->EnterProgState(true));
    ASSERT_TRUE(f.engine->EraseUserArea(true));

    auto sent = [&](const Bytes& b) { return std::find(frames.begin(), frames.end(), b); };
    EXPECT_NE(
        sent({0x10, 0x04, '7', '5', '0', '5', pyx::BootSum(Bytes{0x10, 0x04, '7', '5', '0', '5'})}),
        frames.end());
    EXPECT_NE(sent(withSum({0x11, 0x01, 0x07})), frames.end()); // the first clock mode
    EXPECT_NE(sent({0x3F, 0x07, 0x04, 0x80, 0x05, 0x4C, 0x02, 0x04, 0x02, 0xDD}), frames.end());
    EXPECT_EQ(std::count(frames.begin(), frames.end(), Bytes{0x60}), 0);
    for (int block = 0; block < 30; ++block)
        EXPECT_EQ(sent(withSum({0x58, 0x01, std::uint8_t(block)})) != frames.end(), block >= 4)
            << block;
    EXPECT_EQ(frames.back(), (Bytes{0x58, 0x01, 0xFF, 0xA8}));
    EXPECT_TRUE(f.memo.contains("4Erase 成功"));
    EXPECT_TRUE(f.memo.contains("29Erase 成功"));
    EXPECT_TRUE(f.memo.contains("User ROM : NO BLANK"));
    EXPECT_TRUE(f.memo.contains("OK: 消去"));
    EXPECT_TRUE(f.memo.contains("SPEED :115200"));
    EXPECT_EQ(f.ui.gauge.back(), 100);
    EXPECT_EQ(f.engine->RS232CPara.teibai1, 4); // kept for types other than 5
}

// The new-bit-rate request carries the held frequency times 100, truncated: 12.29 is held as
// 12.2899999..., so its field is 1228 (04CCh).
TEST(Exchange, NewBitRateRequestCarriesTheTruncatedFrequency) {
    const struct {
        const char* freq;
        std::uint8_t hi, lo;
    } cases[] = {{"12.29", 0x04, 0xCC}, {"13.56", 0x05, 0x4C}, {"9.83", 0x03, 0xD6}};
    for (const auto& c : cases) {
        Fixture f(6, std::strtof(c.freq, nullptr));
        ASSERT_TRUE(f.engine->OpenLink());
        Bytes request;
        int zeros = 0;
        f.peer.respondWith([&](const Bytes& b) -> Bytes {
            switch (b[0]) {
            case 0x00:
                zeros += int(b.size());
                return zeros == 10 ? Bytes{0x00} : Bytes{};
            case 0x55:
                return {0xE6};
            case 0x21:
                return withSum({0x31, 0x01, 0x07});
            case 0x3F:
                request = b;
                return {0x06};
            default:
                return {0x06};
            }
        });
        f.ui.fCpuProg = 1;
        EXPECT_TRUE(f.engine->BootSetup()) << c.freq;
        EXPECT_EQ(request, withSum({0x3F, 0x07, 0x04, 0x80, c.hi, c.lo, 0x02, 0x04, 0x02}))
            << c.freq;
    }
}

// On a LAN that loses segments the answers of the bit-rate matching come late: one that comes
// while further zeros go out still matches, and an answer to a matching byte that comes only
// after 55h was sent is not taken for the answer to 55h.
TEST(Exchange, MatchingAnswersThatComeLateStillMatch) {
    struct Case {
        const char* what;
        int cpuProg;
        std::uint32_t answerAfterMs; // after the tenth zero
        Bytes syncAnswer;
        bool matched;
    } cases[] = {
        {"normal mode, the answer after 0.6 s", 1, 600, {0x00, 0xE6}, true},
        {"rewrite mode, a late 00h ahead of the E6h", 0, 0, {0x00, 0x00, 0xE6}, true},
        {"normal mode, FFh after the 00h", 1, 0, {0x00, 0xFF}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Fixture f;
        ASSERT_TRUE(f.engine->OpenLink());
        int zeros = 0;
        f.peer.respondWith([&](const Bytes& b) -> Bytes {
            if (b[0] == 0x00) {
                zeros += int(b.size());
                if (zeros == 10) f.dev.callLater(c.answerAfterMs, [&] { f.peer.push({0x00}); });
                return {};
            }
            if (b[0] == 0x55) return c.syncAnswer;
            return {}; // no device selection
        });
        f.ui.fCpuProg = c.cpuProg;
        EXPECT_FALSE(f.engine->BootSetup());
        EXPECT_EQ(f.memo.contains("NG: デバイス選択"), c.matched);
        EXPECT_EQ(f.memo.contains("NG: ビットレート合わせ込み"), !c.matched);
    }
}

// Rewrite mode listens after every zero from the tenth on, up to 30 zeros; normal mode sends
// the first ten in one burst and listens, then goes on like rewrite mode.
TEST(Exchange, MatchingListensAfterEachZeroFromTheTenth) {
    struct Case {
        bool normal;
        int answerAt; // 0: never
        int zeros;
        bool matched;
    } cases[] = {{false, 13, 13, true}, {false, 0, 30, false}, {true, 4, 10, true},
                 {true, 10, 10, true},  {true, 11, 11, true},  {true, 30, 30, true},
                 {true, 0, 30, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.normal ? "normal mode, " : "rewrite mode, ") +
                     std::to_string(c.answerAt));
        Fixture f;
        ASSERT_TRUE(f.engine->OpenLink());
        int zeros = 0;
        bool answered = false;
        f.peer.respondWith([&](const Bytes& b) -> Bytes {
            if (b[0] == 0x00) {
                zeros += int(b.size()); // zeros sent back to back may arrive together
                if (answered || c.answerAt == 0 || zeros < c.answerAt) return {};
                answered = true;
                return {0x00};
            }
            if (b[0] == 0x55) return {0xE6};
            return {}; // no device selection
        });
        f.ui.fCpuProg = c.normal ? 1 : 0;
        const std::uint32_t t0 = f.pc.tick();
        EXPECT_FALSE(f.engine->BootSetup());
        EXPECT_EQ(zeros, c.zeros);
        EXPECT_EQ(f.memo.contains("NG: デバイス選択"), c.matched);
        EXPECT_EQ(f.memo.contains("NG: ビットレート合わせ込み"), !c.matched);
        if (!c.matched) {
            // The pause, then 21 listening windows (in normal mode the burst's and 20 more).
            EXPECT_GE(f.elapsedSince(t0), 100u + 21 * 100);
            EXPECT_LE(f.elapsedSince(t0), 100u + 21 * 101);
        }
    }
}

TEST(Exchange, ARefusedConnectionIsLoggedAndOpenLinkGivesUpAfterItsLimit) {
    Fixture f;
    f.engine->TCPIPPara.TCPServPort = 9999;
    const std::uint32_t t0 = f.pc.tick();
    EXPECT_FALSE(f.engine->OpenLink());
    EXPECT_GE(f.elapsedSince(t0), pyx::EngineLink::LinkTimeout);
    EXPECT_TRUE(f.memo.contains("ClientSocket Error"));
    EXPECT_EQ(f.ui.status.back(), "ソケット処理中...");
}

} // namespace
