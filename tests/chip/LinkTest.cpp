#include "MOL6C1.h"
#include "NodePlatform.h"
#include "ScriptedRW.h"

#include "checksum/Checksums.h"
#include "log/Memo.h"
#include "platform/VirtualWorld.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using pyx::chip::Bytes;
using pyx::chip::TMOL6ContDlg;
using pyx::test::chip::ScriptedRW;

const pyx::chip::ChipUnlockKeys kKeys{"123456789", {0x1D0F, 0x89EC}};

struct Rig {
    pyx::VirtualWorld world{3, 0xFFFFFF00u}; // the tick wraps early in every test
    pyx::VirtualNode& pc = world.createNode("pc", "192.168.0.10");
    pyx::VirtualNode& rw = world.createNode("rw", "192.168.0.200");
    pyx::MemoRecorder memo;

    std::unique_ptr<TMOL6ContDlg> client(std::uint16_t port = 9004) {
        auto link = std::make_unique<TMOL6ContDlg>(
            pc, pyx::tagTCPIPPara{9004, 0, port, "192.168.0.200"}, memo, kKeys);
        pc.waitUntil([&] { return link->Connected(); }, 5000);
        return link;
    }
    int count(const std::string& line) const {
        return int(std::count(memo.history().begin(), memo.history().end(), line));
    }
};

Bytes ack(const Bytes& data = {}) {
    return pyx::rw::CommandFrame('0', data);
}

// Every command goes out as the R/W expects it, byte for byte.
TEST(ChipLink, CommandsSendTheirFrames) {
    Rig r;
    ScriptedRW rw(r.rw, [](const Bytes&) { return ack(); });
    ASSERT_TRUE(rw.listen(9004));
    auto link = r.client();
    ASSERT_TRUE(link->Connected());

    std::vector<std::uint8_t> data128(128);
    for (std::size_t i = 0; i < 128; ++i) data128[i] = std::uint8_t(i);
    link->SetOperationMode();
    link->GetChipVersion();
    link->RestartChip();
    link->RestartRW();
    link->StartChipWrite();
    link->FinishChipWrite();
    link->WriteRecords(0xF500, data128.data());
    link->WriteRecord(0x1230, data128.data());
    r.pc.waitUntil([&] { return rw.frames.size() == 8; }, 1000);

    ASSERT_EQ(rw.frames.size(), 8u);
    EXPECT_EQ(rw.frames[0], (Bytes{0x02, 0x00, 0x4E, 0x07, 0, 0, 0, 0, 0, 0, 0, 0x03, 0x5A, 0x0D}));
    EXPECT_EQ(rw.frames[1], (Bytes{0x02, 0x00, 0x55, 0x02, 0x90, 0x00, 0x03, 0xEC, 0x0D}));
    EXPECT_EQ(rw.frames[2], (Bytes{0x02, 0x00, 0x55, 0x01, 0x9D, 0x03, 0xF8, 0x0D}));
    EXPECT_EQ(rw.frames[3], (Bytes{0x02, 0x00, 0x4E, 0x01, 0x9D, 0x03, 0xF1, 0x0D}));
    EXPECT_EQ(rw.frames[4], (Bytes{0xBB, 0x00, 0xB1, 0x00, 0x00, 0x7E, 0x09, 0x30}));
    EXPECT_EQ(rw.frames[5], (Bytes{0xBB, 0x00, 0x08, 0x00, 0x00, 0x7E, 0x0B, 0x96}));
    const Bytes& multi = rw.frames[6];
    ASSERT_EQ(multi.size(), 5u + 130 + 3);
    EXPECT_EQ(Bytes(multi.begin(), multi.begin() + 7),
              (Bytes{0xBB, 0x58, 0xB1, 0x00, 0x82, 0xF5, 0x00}));
    EXPECT_EQ(Bytes(multi.begin() + 7, multi.begin() + 135), data128);
    const Bytes& one = rw.frames[7];
    ASSERT_EQ(one.size(), 2u + 18 + 3);
    EXPECT_EQ(Bytes(one.begin(), one.begin() + 4), (Bytes{0xBB, 0x57, 0x12, 0x30}));
}

TEST(ChipLink, WaitsReportNoReplyByTheirLength) {
    Rig r;
    ScriptedRW rw(r.rw, nullptr); // never answers
    ASSERT_TRUE(rw.listen(9004));
    auto link = r.client();
    const auto before = r.memo.history().size();

    std::uint32_t t0 = r.pc.tick();
    link->GetChipVersion();
    EXPECT_FALSE(link->WaitReply(100));
    EXPECT_GE(std::uint32_t(r.pc.tick() - t0), 100u);
    EXPECT_EQ(r.memo.history().size(), before); // short waits say nothing

    link->GetChipVersion();
    EXPECT_FALSE(link->WaitReply(2500));
    ASSERT_EQ(r.memo.history().size(), before + 2);
    EXPECT_EQ(r.memo.history()[before], "リーダーからの応答がありません。\r");
    EXPECT_EQ(r.memo.history()[before + 1], "リーダーが接続されていない可能性があります。");

    link->ReplyTimeout = 700;
    t0 = r.pc.tick();
    link->RestartChip();
    EXPECT_FALSE(link->WaitAck());
    EXPECT_GE(std::uint32_t(r.pc.tick() - t0), 700u);
    EXPECT_EQ(r.memo.history().back(), "リーダーが接続されていない可能性があります。");
    EXPECT_EQ(r.memo.history()[r.memo.history().size() - 2], "リーダーからの応答がありません。");
}

TEST(ChipLink, WaitAckTakesTheStatusOfBulkReplies) {
    Rig r;
    char status = '0';
    ScriptedRW rw(r.rw, [&](const Bytes&) { return pyx::chip::BuildBulkFrame(0x00, status, {}); });
    ASSERT_TRUE(rw.listen(9004));
    auto link = r.client();
    link->FinishChipWrite(); // the reply completes SendBulk's own wait
    link->SendFrame(pyx::chip::BuildBulkFrame(0x00, 0x08, {}));
    EXPECT_TRUE(link->WaitAck());
    status = '1';
    EXPECT_TRUE(link->FinishChipWrite()); // a refusing bulk reply still counts as a reply
    link->SendFrame(pyx::chip::BuildBulkFrame(0x00, 0x08, {}));
    EXPECT_FALSE(link->WaitAck());
    EXPECT_EQ(r.count("NACK 受信"), 1);
}

// A reply that arrives in pieces, and bytes that wrap around the end of the ring, are taken in
// order.
TEST(ChipLink, RingCarriesRepliesAcrossPiecesAndTheWrap) {
    Rig r;
    ScriptedRW rw(r.rw, nullptr);
    ASSERT_TRUE(rw.listen(9004));
    auto link = r.client();

    ASSERT_TRUE(r.pc.waitUntil([&] { return rw.connections() == 1; }, 100));
    const Bytes reply = ack({0x00, 0x00, 'A', 'B', 'C'});
    link->GetChipVersion();
    rw.push(Bytes(reply.begin(), reply.begin() + 5));
    r.pc.waitUntil([] { return false; }, 20);
    EXPECT_FALSE(link->parser().ReplyComplete());
    EXPECT_EQ(link->parser().state(), pyx::chip::RWFrameParser::State::CommandFrame);
    rw.push(Bytes(reply.begin() + 5, reply.end()));
    EXPECT_TRUE(link->WaitReply(100));
    EXPECT_EQ(link->ChipVersionText(), "ABC");

    // Fill the ring up to 3 bytes before its end (zeros outside frames are dropped), then a reply
    // that straddles the end.
    Bytes filler(TMOL6ContDlg::kRingSize - reply.size() - 3, 0x00);
    link->appendToRing(filler.data(), filler.size());
    link->ParseReceived();
    link->GetChipVersion();
    const Bytes other = ack({0x00, 0x00, 'X', 'Y', 'Z'});
    link->appendToRing(other.data(), other.size());
    link->ParseReceived();
    EXPECT_EQ(link->ringWaiting(), 0u);
    EXPECT_TRUE(link->parser().ReplyComplete());
    EXPECT_EQ(link->ChipVersionText(), "XYZ");

    // More than the ring holds before a parse: the ring keeps what fits and drops the rest rather
    // than overwriting bytes not yet parsed. A reply that comes whole after the parse is taken.
    link->GetChipVersion();
    const Bytes flood(TMOL6ContDlg::kRingSize + 500, 0x00);
    link->appendToRing(flood.data(), flood.size());
    EXPECT_EQ(link->ringWaiting(), TMOL6ContDlg::kRingSize - 1);
    EXPECT_EQ(link->ringDropped(), 501u);
    link->appendToRing(reply.data(), reply.size()); // dropped: no room
    link->ParseReceived();
    EXPECT_FALSE(link->parser().ReplyComplete());
    link->appendToRing(reply.data(), reply.size());
    link->ParseReceived();
    EXPECT_TRUE(link->parser().ReplyComplete());
    EXPECT_EQ(link->ChipVersionText(), "ABC");
}

TEST(ChipLink, UnlockAnswersTheChallengeWithTheModesSeed) {
    for (int mode : {0, 1}) {
        SCOPED_TRACE(mode);
        Rig r;
        Bytes written;
        ScriptedRW rw(r.rw, [&](const Bytes& f) {
            if (f[2] == 'O') return ack({'t', 0xFF, 0xA5, 0x5A});
            written = f;
            return ack();
        });
        ASSERT_TRUE(rw.listen(9004));
        auto link = r.client();
        EXPECT_TRUE(link->UnlockChip(mode));
        Bytes block(kKeys.accessCode.begin(), kKeys.accessCode.end());
        block.push_back(0xA5);
        block.push_back(0x5A);
        const std::uint16_t crc = pyx::UnlockCRC(block.data(), block.size(), kKeys.seeds[mode]);
        EXPECT_EQ(written, pyx::rw::CommandFrame(
                               'N', {0x74, 0xFF, std::uint8_t(crc), std::uint8_t(crc >> 8)}));
    }
}

TEST(ChipLink, UnlockRefusesBadModesAndShortOrWrongReplies) {
    struct Case {
        const char* name;
        int mode;
        Bytes reply;
        std::size_t framesSent;
    };
    const Case cases[] = {
        {"mode 2 sends nothing", 2, ack({'t', 0xFF, 1, 2}), 0},
        {"challenge missing from a short reply", 0, ack({'t', 0xFF}), 1},
        {"empty reply", 0, ack(), 1},
        {"reply not a parameter block", 0, ack({'x', 0xFF, 1, 2}), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig r;
        ScriptedRW rw(r.rw, [&](const Bytes&) { return c.reply; });
        ASSERT_TRUE(rw.listen(9004));
        auto link = r.client();
        EXPECT_FALSE(link->UnlockChip(c.mode));
        r.pc.waitUntil([] { return false; }, 50);
        EXPECT_EQ(rw.frames.size(), c.framesSent);
    }
}

// Refused connections are retried at a steady pace, each failure logged; the memo is emptied when
// it reaches 250 lines.
TEST(ChipLink, ClientRetriesARefusedConnectionAtAModestPace) {
    Rig r;
    auto link = std::make_unique<TMOL6ContDlg>(
        r.pc, pyx::tagTCPIPPara{9004, 0, 9004, "192.168.0.200"}, r.memo, kKeys);
    r.pc.waitUntil([] { return false; }, 10'000);
    const int errors = r.count("接続エラー");
    EXPECT_GE(errors, 9);
    EXPECT_LE(errors, 11);

    r.pc.waitUntil([] { return false; }, 300'000);
    EXPECT_GE(r.memo.clears(), 1);
    EXPECT_LT(r.memo.lineCount(), 250);

    // Once the R/W listens, the next attempt connects.
    ScriptedRW rw(r.rw, nullptr);
    ASSERT_TRUE(rw.listen(9004));
    EXPECT_TRUE(r.pc.waitUntil([&] { return link->Connected(); }, 2000));
    EXPECT_EQ(r.memo.history().back(), "接続完了");
}

// A connection the R/W resets is an error: closed, logged, connected again at once, and the next
// command goes through. One the R/W closes in order is left closed.
TEST(ChipLink, ResetConnectionIsReopenedClosedOneIsNot) {
    for (bool reset : {true, false}) {
        SCOPED_TRACE(reset ? "reset" : "closed in order");
        Rig r;
        ScriptedRW rw(r.rw, [](const Bytes&) { return ack(); });
        ASSERT_TRUE(rw.listen(9004));
        auto link = r.client();
        link->SetOperationMode();
        ASSERT_TRUE(link->WaitAck());

        rw.endNewest(reset);
        r.pc.waitUntil([] { return false; }, 5000);
        EXPECT_EQ(r.count("接続エラー"), reset ? 1 : 0);
        EXPECT_EQ(r.count("接続→切断"), reset ? 0 : 1);
        EXPECT_EQ(r.count("接続完了"), reset ? 2 : 1);
        EXPECT_EQ(rw.connections(), reset ? 2 : 1);
        EXPECT_EQ(link->Connected(), reset);
        link->SetOperationMode();
        EXPECT_EQ(link->WaitAck(), reset);
    }
}

// In the server role the R/W connects in; replies on the accepted connection complete the waits,
// and a second connection takes over.
TEST(ChipLink, ServerRoleTakesRepliesAndFollowsTheNewestConnection) {
    Rig r;
    pyx::MemoRecorder memo;
    TMOL6ContDlg link(r.pc, pyx::tagTCPIPPara{5000, 1, 6000, "ignored"}, memo, kKeys);
    ScriptedRW rw(r.rw, [](const Bytes&) { return ack({0x00, 0x00, '1', '2'}); });
    rw.connectTo("192.168.0.10", 6000);
    ASSERT_TRUE(r.pc.waitUntil([&] { return link.Connected(); }, 1000));
    EXPECT_TRUE(memo.contains("ActiveConnections: 1"));

    std::string version;
    EXPECT_TRUE(link.QueryChipVersion(&version));
    EXPECT_EQ(version, "12");
    EXPECT_TRUE(memo.contains("チップファームウェアバージョン : 12"));

    rw.connectTo("192.168.0.10", 6000);
    ASSERT_TRUE(r.pc.waitUntil([&] { return link.activeConnections() == 2; }, 1000));
    EXPECT_TRUE(memo.contains("ActiveConnections: 2"));
    link.RestartChip();
    EXPECT_TRUE(link.WaitAck());
    EXPECT_EQ(rw.frameConnection.back(), 1);
}

// A COM port that opens is the R/W's serial line itself: the frames go out on it (not on the TCP
// link, which has nobody to reach here) and its replies complete the waits.
TEST(ChipLink, OpenComPortCarriesTheFrames) {
    // The R/W's serial line: it answers every frame with an acknowledgement 2 ms later.
    struct Line : pyx::SerialPort {
        explicit Line(pyx::VirtualNode& n) : node(n) {}
        void setOnReadyRead(std::function<void()> cb) override { ready = std::move(cb); }
        bool open(const std::string& name, int b) override {
            opened = name;
            baud = b;
            return true;
        }
        void close() override { opened.clear(); }
        bool isOpen() const override { return !opened.empty(); }
        std::int64_t write(const Bytes& data) override {
            written.push_back(data);
            node.callLater(2, [this] {
                const Bytes a = ack();
                in.insert(in.end(), a.begin(), a.end());
                if (ready) ready();
            });
            return std::int64_t(data.size());
        }
        std::size_t bytesAvailable() const override { return in.size(); }
        std::size_t read(std::uint8_t* buf, std::size_t maxLen) override {
            const std::size_t n = std::min(maxLen, in.size());
            std::copy_n(in.begin(), n, buf);
            in.erase(in.begin(), in.begin() + std::ptrdiff_t(n));
            return n;
        }
        pyx::VirtualNode& node;
        std::function<void()> ready;
        std::string opened;
        int baud = 0;
        Bytes in;
        std::vector<Bytes> written;
    };
    struct WithLine : pyx::test::NodePlatform {
        using NodePlatform::NodePlatform;
        std::unique_ptr<pyx::SerialPort> createSerialPort() override {
            auto l = std::make_unique<Line>(n);
            line = l.get();
            return l;
        }
        Line* line = nullptr;
    };
    Rig r;
    WithLine platform(r.pc);
    TMOL6ContDlg link(platform, pyx::tagTCPIPPara{9004, 0, 9004, "192.168.0.99"}, r.memo, kKeys);
    ASSERT_TRUE(link.OpenComLink("/dev/ttyS7"));
    ASSERT_NE(platform.line, nullptr);
    EXPECT_EQ(platform.line->baud, 115200);
    EXPECT_TRUE(r.memo.contains("Open : /dev/ttyS7"));
    EXPECT_FALSE(link.Connected());

    link.SetOperationMode();
    EXPECT_TRUE(link.WaitAck());
    link.RestartChip();
    EXPECT_TRUE(link.WaitAck());
    ASSERT_EQ(platform.line->written.size(), 2u);
    EXPECT_EQ(platform.line->written[0],
              (Bytes{0x02, 0x00, 0x4E, 0x07, 0, 0, 0, 0, 0, 0, 0, 0x03, 0x5A, 0x0D}));
    EXPECT_EQ(platform.line->written[1], (Bytes{0x02, 0x00, 0x55, 0x01, 0x9D, 0x03, 0xF8, 0x0D}));

    link.CloseComLink(); // back to the TCP link, which is not up: nothing goes out
    link.RestartChip();
    EXPECT_FALSE(link.WaitAck());
    EXPECT_EQ(platform.line->written.size(), 2u);
}

} // namespace
