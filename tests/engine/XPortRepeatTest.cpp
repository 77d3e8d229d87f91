// The XPort speed change over a LAN that loses datagrams: a module on a virtual node that never
// hears the first few requests of each kind, as if they were lost on the way.
#include "XPortRepeat.h"
#include "XPortUDP1.h"
#include "log/Memo.h"
#include "log/UpdaterLog.h"
#include "platform/Stopwatch.h"
#include "platform/VirtualWorld.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using pyx::Bytes;

constexpr const char* kModule = "192.168.0.200";

struct LossyXPort {
    explicit LossyXPort(pyx::VirtualNode& node) : udp(node.createUdpEndpoint()) {
        const std::uint8_t address[] = {192, 168, 0, 200};
        std::copy(std::begin(address), std::end(address), record.begin());
        record[17] = 0xA1;
        udp->setOnDatagram([this](const pyx::Datagram& d) {
            if (d.data.size() < 4) return;
            const bool query = d.data[3] == 0xF8;
            int& lost = query ? queriesLost : writesLost;
            (query ? queries : writes).push_back(d.data);
            if (lost > 0) {
                --lost;
                return;
            }
            Bytes reply{0, 0, 0, std::uint8_t(query ? 0xF9 : 0xFB)};
            if (query) reply.insert(reply.end(), record.begin(), record.end());
            udp->sendTo(d.fromAddress, d.fromPort, reply);
        });
        udp->bind(kModule, pyx::kXPortUdpPort);
    }
    std::unique_ptr<pyx::UdpEndpoint> udp;
    pyx::XPortRecord record{};
    int queriesLost = 0, writesLost = 0; // requests of each kind lost before one gets through
    std::vector<Bytes> queries, writes;
};

// Each unanswered request is sent again, the same bytes each time, with a line saying so, up to
// the tries given; the speed is set as soon as one of each gets through, and a request lost every
// time ends the change as a silent module does.
TEST(XPortRepeat, AnUnansweredRequestIsSentAgainUpToItsTriesAndEachRepeatIsLogged) {
    struct Case {
        const char* what;
        int tries, queriesLost, writesLost;
        bool result;
        std::size_t queries, writes;
        std::vector<std::string> lines;
    } cases[] = {
        {"nothing lost", 5, 0, 0, true, 1, 1, {}},
        {"one query and two writes lost", 5, 1, 2, true, 2, 3,
         {"レスポンス待ち　タイムオーバー", pyx::XPortRepeatText(2, 5),
          "レスポンス待ち　タイムオーバー", pyx::XPortRepeatText(2, 5),
          "レスポンス待ち　タイムオーバー", pyx::XPortRepeatText(3, 5)}},
        {"every write lost: the record was read all the same", 3, 0, 9, true, 1, 3,
         {"レスポンス待ち　タイムオーバー", pyx::XPortRepeatText(2, 3),
          "レスポンス待ち　タイムオーバー", pyx::XPortRepeatText(3, 3),
          "レスポンス待ち　タイムオーバー"}},
        {"every query lost: nothing written", 3, 9, 0, false, 3, 0,
         {"レスポンス待ち　タイムオーバー", pyx::XPortRepeatText(2, 3),
          "レスポンス待ち　タイムオーバー", pyx::XPortRepeatText(3, 3),
          "レスポンス待ち　タイムオーバー"}},
        {"once only, as by default", 1, 1, 0, false, 1, 0, {"レスポンス待ち　タイムオーバー"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        pyx::VirtualWorld world{3};
        pyx::VirtualNode& pc = world.createNode("pc", "192.168.0.10");
        LossyXPort xport(world.createNode("xport", kModule));
        xport.queriesLost = c.queriesLost;
        xport.writesLost = c.writesLost;
        pyx::MemoRecorder memo;
        pyx::UpdaterLog log{memo};
        pyx::Stopwatch watch{pc};
        const std::uint32_t t0 = pc.tick();
        EXPECT_EQ(pyx::SetXPortSpeed(pc, log, watch, 4, kModule, pyx::kXPortUdpPort, nullptr,
                                     c.tries),
                  c.result);
        const std::uint32_t took = pc.tick() - t0;
        EXPECT_EQ(xport.queries.size(), c.queries);
        EXPECT_EQ(xport.writes.size(), c.writes);
        for (const Bytes& q : xport.queries) EXPECT_EQ(q, (Bytes{0, 0, 0, 0xF8}));
        for (const Bytes& w : xport.writes) {
            EXPECT_EQ(w, xport.writes.front());
            ASSERT_EQ(w.size(), 124u);
            EXPECT_EQ(w[4 + 17], 0xA8); // the speed of 115200 bit/s, the high bits kept
        }
        EXPECT_EQ(memo.lines(), c.lines);
        // Bounded: a reply time for each request sent, the pauses and the settling.
        EXPECT_LE(took, (c.queries + c.writes) * pyx::TXPortUDP::kWaitMs + 3600);
    }
}

} // namespace
