// A TCP peer that floods: a megabyte of junk at once, or bytes without end at line speed. The
// engine's readers and the chip updater's waits each end with a clear result by their time-out
// at the latest, and the receive rings never hold more than they can.
#include "EngineLink.h"
#include "FlashWrRx1.h"
#include "MOL6C1.h"
#include "RecordingUi.h"
#include "log/Memo.h"
#include "platform/VirtualWorld.h"

#include <gtest/gtest.h>

#include <random>

namespace {

using pyx::Bytes;

constexpr const char* kRw = "192.168.0.200";

Bytes junk(std::size_t n, std::uint32_t seed) {
    std::mt19937 rng(seed);
    Bytes b(n);
    for (auto& x : b) x = std::uint8_t(rng());
    return b;
}

// Accepts one connection on 9004. On the first bytes it receives (or on the connection) it sends
// `burst`, and with `endless` it goes on with 1152 junk bytes every 100 ms (115200 bit/s) until
// stopped; once stopped it answers whatever comes with `answer`.
struct Flooder {
    explicit Flooder(pyx::VirtualNode& node) : node(node), server(node.createTcpServer()) {
        server->setOnConnection([this](std::shared_ptr<pyx::TcpStream> s) {
            stream = s;
            s->setHandlers({nullptr, nullptr, [this] { onRead(); }, nullptr});
            if (floodOnConnect) start();
        });
        server->listen("", 9004);
    }
    void onRead() {
        std::uint8_t buf[1024];
        while (stream->read(buf, sizeof buf) > 0) {
        }
        if (!started)
            start();
        else if (stopped)
            stream->send(answer);
    }
    void start() {
        started = true;
        stream->send(burst);
        if (endless) tick();
    }
    void tick() {
        if (stopped || !stream) return;
        stream->send(junk(1152, seed++));
        node.callLater(100, [this] { tick(); });
    }
    pyx::VirtualNode& node;
    std::unique_ptr<pyx::TcpServer> server;
    std::shared_ptr<pyx::TcpStream> stream;
    Bytes burst;
    Bytes answer;
    bool endless = false;
    bool floodOnConnect = false;
    bool started = false;
    bool stopped = false;
    std::uint32_t seed = 100;
};

struct FloodRig {
    FloodRig(Bytes burst, bool endless, bool onConnect) {
        flooder.burst = std::move(burst);
        flooder.endless = endless;
        flooder.floodOnConnect = onConnect;
    }
    pyx::VirtualWorld world{11};
    pyx::VirtualNode& pc = world.createNode("pc", "192.168.0.10");
    pyx::VirtualNode& dev = world.createNode("rw", kRw);
    Flooder flooder{dev};
    pyx::MemoRecorder memo;
};

Bytes withPrefix(Bytes prefix, std::size_t junkBytes) {
    const Bytes j = junk(junkBytes, 9);
    prefix.insert(prefix.end(), j.begin(), j.end());
    return prefix;
}

TEST(Flood, TheEngineReadersEndByTheBytesOrByTheirTimeOut) {
    enum Reader { Ack, Inquiry, MemoryRead };
    struct Case {
        const char* what;
        Reader reader;
        Bytes burst;
        bool endless;
        std::uint32_t maxMs; // virtual time the reader may take
    } cases[] = {
        // The first byte decides: refused at once.
        {"1 MB of junk after a command", Ack, withPrefix({0xAA}, 1 << 20), false, 100},
        {"1 MB of junk after an inquiry", Inquiry, withPrefix({0xAA}, 1 << 20), false, 100},
        {"1 MB of junk after a memory read", MemoryRead, withPrefix({0xAA}, 1 << 20), false, 100},
        // The right reply code and a size the junk fills: the sum decides.
        {"inquiry reply of junk", Inquiry, withPrefix({0x30, 0xFF}, 1 << 20), false, 100},
        // A memory-read reply announcing 64 KiB: more than the ring holds, so it cannot complete.
        {"64 KiB memory read, 1 MB", MemoryRead, withPrefix({0x52, 0, 1, 0, 0}, 1 << 20), false,
         5100},
        {"64 KiB memory read, endless", MemoryRead, withPrefix({0x52, 0, 1, 0, 0}, 0), true, 5100},
        {"endless junk after a command", Ack, withPrefix({0xAA}, 0), true, 100},
    };
    for (const auto& c : cases) {
        FloodRig r(c.burst, c.endless, false);
        pyx::test::RecordingUi ui;
        pyx::TFlashWrRXCont engine(r.pc, r.memo, ui, pyx::tagRS232CPara{});
        engine.TCPIPPara.TCPServAddr = kRw;
        engine.TCPIPPara.TCPServPort = 9004;
        engine.fDispDebugInfo = 1; // the receive dumps are built too
        ASSERT_TRUE(engine.OpenLink()) << c.what;

        const std::uint64_t t0 = r.world.now();
        bool ok = true;
        Bytes reply;
        switch (c.reader) {
        case Ack:
            ok = engine.SelectErase();
            break;
        case Inquiry:
            ok = engine.InquireDevices(reply);
            break;
        case MemoryRead:
            ok = engine.ReadMemory(1, 0xFFFA0000u, 256, true);
            break;
        }
        EXPECT_FALSE(ok) << c.what;
        EXPECT_LE(r.world.now() - t0, c.maxMs) << c.what;
        EXPECT_LE(std::size_t(engine.RxCount()), pyx::RxBuffer::kCapacity) << c.what;
        r.flooder.stopped = true;

        // Once the flood has stopped and what was on its way is drained, the link works again.
        r.flooder.answer = {0x06};
        engine.link().WaitRx(200, pyx::RxBuffer::kSize);
        EXPECT_TRUE(engine.SelectErase()) << c.what;
    }
}

TEST(Flood, TheChipUpdaterWaitsEndByTheirTimeOut) {
    struct Case {
        const char* what;
        Bytes burst;
        bool endless;
    } cases[] = {
        {"1 MB of junk", junk(1 << 20, 21), false},
        {"1 MB of half frames",
         [] {
             Bytes b;
             while (b.size() < (1u << 20)) {
                 const Bytes part{0x02, 0x00, '0', 0xFF, 0xBB, 'R', '0', 0x03, 0xFF};
                 b.insert(b.end(), part.begin(), part.end());
             }
             return b;
         }(),
         false},
        {"endless junk at line speed", junk(1152, 22), true},
    };
    for (const auto& c : cases) {
        FloodRig r(c.burst, c.endless, true);
        pyx::tagTCPIPPara para;
        para.fTCPServer = 0;
        para.TCPServAddr = kRw;
        para.TCPServPort = 9004;
        pyx::chip::TMOL6ContDlg link(r.pc, para, r.memo, {"123456789", {0x1D0F, 0x89EC}});
        ASSERT_TRUE(r.pc.waitUntil([&] { return link.Connected(); }, 5000)) << c.what;

        std::uint64_t t0 = r.world.now();
        link.SetOperationMode();
        EXPECT_FALSE(link.WaitAck()) << c.what;
        EXPECT_LE(r.world.now() - t0, link.ReplyTimeout + 100) << c.what;

        t0 = r.world.now();
        EXPECT_FALSE(link.QueryChipVersion()) << c.what;
        EXPECT_LE(r.world.now() - t0, 2700u) << c.what;
        EXPECT_LT(link.ringWaiting(), pyx::chip::TMOL6ContDlg::kRingSize) << c.what;
        EXPECT_TRUE(link.Connected()) << c.what;
        r.flooder.stopped = true;

        // Once the flood has stopped and what was on its way is drained, the link works again.
        r.flooder.answer = pyx::rw::CommandFrame('0', {});
        r.pc.waitUntil([] { return false; }, 200);
        link.SetOperationMode();
        EXPECT_TRUE(link.WaitAck()) << c.what;
    }
}

} // namespace
