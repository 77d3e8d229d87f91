// Datagrams of odd sizes, from the XPort and from other hosts, while the updater sets the XPort's
// speed: only a whole configuration record from the XPort goes on, everything else ends in the
// wait's time-out, and a long datagram never reaches past the reply store.
#include "XPortUDP1.h"
#include "log/Memo.h"
#include "log/UpdaterLog.h"
#include "platform/VirtualWorld.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using pyx::Bytes;

constexpr const char* kXPort = "192.168.0.200";
constexpr const char* kPc = "192.168.0.10";

// The XPort answers the query with `answer` (when it is its own) and a write with FBh; another
// host sends `answer` instead, and optionally keeps sending it every 10 ms.
struct Rig {
    pyx::VirtualWorld world{7};
    pyx::VirtualNode& pc = world.createNode("pc", kPc);
    pyx::VirtualNode& xport = world.createNode("xport", kXPort);
    pyx::VirtualNode& other = world.createNode("other", "192.168.0.77");
    std::unique_ptr<pyx::UdpEndpoint> xportUdp = xport.createUdpEndpoint();
    std::unique_ptr<pyx::UdpEndpoint> otherUdp = other.createUdpEndpoint();
    pyx::MemoRecorder memo;
    pyx::UpdaterLog log{memo};
    pyx::Stopwatch watch{pc};
    Bytes answer;
    bool fromXPort = true;
    bool storm = false;
    std::vector<Bytes> written; // what reached the XPort as a record write

    Rig() {
        xportUdp->bind(kXPort, pyx::kXPortUdpPort);
        otherUdp->bind("", 40000);
        xportUdp->setOnDatagram([this](const pyx::Datagram& d) {
            if (d.data.size() < 4) return;
            if (d.data[3] == 0xF8) {
                if (fromXPort)
                    xportUdp->sendTo(d.fromAddress, d.fromPort, answer);
                else
                    sendFromOther();
            } else if (d.data[3] == 0xFD) {
                written.push_back(d.data);
                xportUdp->sendTo(d.fromAddress, d.fromPort, Bytes{0, 0, 0, 0xFB});
            }
        });
    }
    void sendFromOther() {
        otherUdp->sendTo(kPc, pyx::kXPortUdpPort, answer);
        if (storm) other.callLater(10, [this] { sendFromOther(); });
    }
};

Bytes datagram(std::size_t n, std::uint8_t code) {
    Bytes d(n);
    for (std::size_t i = 0; i < n; ++i) d[i] = std::uint8_t(i * 7);
    if (n > 3) d[3] = code;
    return d;
}

TEST(XPortDatagrams, OnlyARecordFromTheXPortGoesOnAndTheWaitsAlwaysEnd) {
    struct Case {
        std::size_t size;
        bool fromXPort;
        bool storm;
        bool accepted;
    } cases[] = {
        {0, true, false, false},     {3, true, false, false},     {123, true, false, false},
        {124, true, false, true},    {1025, true, false, true},   {65507, true, false, true},
        {124, false, false, false},  {1025, false, false, false}, {65507, false, false, false},
        {65507, false, true, false}, {3, false, true, false},
    };
    for (const auto& c : cases) {
        const std::string what = std::to_string(c.size) +
                                 (c.fromXPort ? " from the XPort" : " from elsewhere") +
                                 (c.storm ? ", every 10 ms" : "");
        Rig r;
        r.answer = datagram(c.size, 0xF9);
        // A record long enough to be one carries the XPort's own address, as the XPort's does.
        const std::uint8_t address[] = {192, 168, 0, 200};
        if (c.size >= 124) std::copy(std::begin(address), std::end(address), r.answer.begin() + 4);
        r.fromXPort = c.fromXPort;
        r.storm = c.storm;
        const std::uint64_t t0 = r.world.now();
        EXPECT_EQ(pyx::SetXPortSpeed(r.pc, r.log, r.watch, 4, kXPort), c.accepted) << what;
        r.storm = false;
        // The query's wait ends by its 1000 ms time-out at the latest; the record write and the
        // settling of the channel add a few hundred ms.
        EXPECT_LT(r.world.now() - t0, 3000u) << what;
        if (c.accepted) {
            // The record written back is bytes 4-123 of what came, with the new speed value.
            ASSERT_EQ(r.written.size(), 1u) << what;
            Bytes expected{0, 0, 0, 0xFD};
            expected.insert(expected.end(), r.answer.begin() + 4, r.answer.begin() + 124);
            expected[4 + 17] = std::uint8_t((expected[4 + 17] & 0xF0) | 8);
            EXPECT_EQ(r.written[0], expected) << what;
        } else {
            EXPECT_TRUE(r.written.empty()) << what;
            EXPECT_TRUE(r.memo.contains("レスポンス待ち　タイムオーバー")) << what;
        }
    }
}

TEST(XPortDatagrams, TheStoreKeepsTheFirstBytesOfALongDatagramAndItsTrueLength) {
    pyx::VirtualWorld world;
    pyx::VirtualNode& pc = world.createNode("pc", kPc);
    pyx::MemoRecorder memo;
    pyx::UpdaterLog log{memo};
    pyx::TXPortUDP udp(pc, log);
    for (std::size_t n : {0u, 3u, 123u, 1024u, 1025u, 65507u}) {
        udp.SendFunction(kXPort, 0xF8);
        // A stranger's datagram ahead of the XPort's is not kept.
        pyx::Datagram stranger;
        stranger.data = datagram(n + 1, 0xF9);
        stranger.fromAddress = "192.168.0.77";
        stranger.fromPort = pyx::kXPortUdpPort;
        udp.IdUDPServer1UDPRead(stranger);
        pyx::Datagram d;
        d.data = datagram(n, 0xF9);
        d.fromAddress = kXPort;
        d.fromPort = pyx::kXPortUdpPort;
        udp.IdUDPServer1UDPRead(d);
        ASSERT_TRUE(udp.WaitDatagram(0, kXPort, std::nullopt)) << n;
        EXPECT_EQ(udp.ReplyLength(), n);
        const std::size_t kept = std::min(n, pyx::TXPortUDP::kReplyStoreSize);
        EXPECT_TRUE(std::equal(d.data.begin(), d.data.begin() + std::ptrdiff_t(kept),
                               udp.ReplyStore().begin()))
            << n;
    }
}

} // namespace
