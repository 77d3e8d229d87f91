// The simulated XPort as a module: its setup record, its version queries and its own outgoing
// connection, in virtual time.
#include "SimHarness.h"

#include "payloadgen/Payloads.h"

#include <gtest/gtest.h>

namespace {

using namespace pyx::test::sim;
namespace rec = pyx::sim::record;

// The record as it comes in the configuration reply (datagram bytes 4-123).
Bytes recordOf(Bench& b, const std::string& at = {}) {
    const Bytes r = b.udpAsk({0, 0, 0, 0xF8}, at);
    if (r.size() != 124) return {};
    return Bytes(r.begin() + 4, r.end());
}

TEST(SimXPort, SetupRecordDescribesTheModuleOnItsLan) {
    Bench b;
    ASSERT_TRUE(b.started);
    const Bytes r = recordOf(b);
    ASSERT_EQ(r.size(), 120u);
    EXPECT_EQ(Bytes(r.begin(), r.begin() + 4), (Bytes{192, 168, 0, 200})); // its own address
    EXPECT_EQ(r[rec::kHostBits], 8);                                       // 255.255.255.0
    EXPECT_EQ(Bytes(r.begin() + 8, r.begin() + 12), Bytes(4, 0));          // no password
    EXPECT_EQ(Bytes(r.begin() + 12, r.begin() + 16), (Bytes{192, 168, 0, 1}));
    EXPECT_EQ(r[16], 0x4C); // channel 1: RS-232 8N1
    EXPECT_EQ(r[17], 0x08); // 115200 bit/s
    EXPECT_EQ(r[18], 0x00); // no flow control
    EXPECT_EQ(r[19] | r[20] << 8, 9004);
    EXPECT_EQ(r[rec::kConnectMode], rec::kAcceptIncoming);
    EXPECT_FALSE(rec::activeConnect([&] {
        rec::Record a{};
        std::copy(r.begin(), r.end(), a.begin());
        return a;
    }()));

    // The gateway fits the address: the first host, or the last one for a .1 address.
    rec::Record a{};
    pyx::sim::XPortConfig cfg;
    for (auto [addr, gw] : {std::pair{"10.16.77.232", Bytes{10, 16, 77, 1}},
                            {"172.20.3.1", Bytes{172, 20, 3, 254}}}) {
        cfg.address = addr;
        rec::applyNetworkSetup(a, cfg);
        EXPECT_EQ(Bytes(a.begin() + 12, a.begin() + 16), gw) << addr;
    }
}

TEST(SimXPort, VersionQueriesCarryTheSameVersion) {
    Bench b;
    const Bytes id = b.udpAsk({0, 0, 0, 0xF6});
    ASSERT_EQ(id.size(), 30u);
    const std::string idVersion = {char(id[7] + '0'), '.', char((id[6] >> 4) + '0')};
    EXPECT_EQ(idVersion, "6.8");
    // A MAC of its own, from its address 192.168.0.200, unless one is given.
    EXPECT_EQ(Bytes(id.begin() + 24, id.end()), (Bytes{0x00, 0x20, 0x4A, 168, 0, 200}));

    const Bytes v = b.udpAsk({0, 0, 0, 0xF4});
    ASSERT_EQ(v.size(), 32u);
    EXPECT_EQ(Bytes(v.begin(), v.begin() + 4), (Bytes{0, 0, 0, 0xF5}));
    EXPECT_EQ(Bytes(v.begin() + 4, v.begin() + 16), Bytes(12, 0));
    const std::string text(v.begin() + 16, std::find(v.begin() + 16, v.end(), 0));
    EXPECT_EQ(text, "V" + idVersion);
}

TEST(SimXPort, GivenMacIsTheOneItAnswersWith) {
    pyx::sim::SimConfig c;
    c.mac = std::array<std::uint8_t, 6>{0x02, 0x00, 0x00, 0x01, 0x02, 0x0A};
    Bench b(c);
    const Bytes id = b.udpAsk({0, 0, 0, 0xF6});
    ASSERT_EQ(id.size(), 30u);
    EXPECT_EQ(Bytes(id.begin() + 24, id.end()), (Bytes{0x02, 0x00, 0x00, 0x01, 0x02, 0x0A}));

    std::array<std::uint8_t, 6> m{};
    EXPECT_TRUE(rec::parseMac("02:00:00:01:02:0a", m));
    EXPECT_EQ(m, (std::array<std::uint8_t, 6>{0x02, 0x00, 0x00, 0x01, 0x02, 0x0A}));
    for (const char* bad : {"02-00-00-01-02", "02-00-00:01-02-0A", "02-00-00-01-02-0G",
                            "02-00-00-01-02-0A-", "020000-01-02-0A"})
        EXPECT_FALSE(rec::parseMac(bad, m)) << bad;
}

// The module keeps the record a write brings, byte for byte, but at power-up it describes itself
// again: its address and port are where it runs.
TEST(SimXPort, PowerUpRestoresTheNetworkPartAndKeepsTheRest) {
    Bench b;
    Bytes w{0, 0, 0, 0xFD};
    const Bytes r = recordOf(b);
    ASSERT_EQ(r.size(), 120u);
    w.insert(w.end(), r.begin(), r.end());
    w[4 + 0] = 10;    // another address: it restarts on that one
    w[4 + 17] = 0x81; // 19200 bit/s, high bits set
    w[4 + 90] = 0x5A;
    ASSERT_EQ(b.udpAsk(w), (Bytes{0, 0, 0, 0xFB}));
    b.pc.sleep(std::uint32_t(b.cfg.xportRestartMs)); // it restarts after the write
    EXPECT_TRUE(recordOf(b).empty());
    EXPECT_EQ(recordOf(b, "10.168.0.200"), Bytes(w.begin() + 4, w.end()));
    ASSERT_TRUE(b.rw->powerCycle());
    const Bytes after = recordOf(b);
    ASSERT_EQ(after.size(), 120u);
    EXPECT_EQ(after[0], 192);
    EXPECT_EQ(after[17], 0x81);
    EXPECT_EQ(after[90], 0x5A);
}

// After a configuration write the module restarts as a whole: the connection drops, and until
// its restart time has passed it takes no connection, answers no request and carries no byte.
TEST(SimXPort, AConfigurationWriteRestartsTheWholeModule) {
    pyx::sim::SimConfig cfg;
    cfg.xportRestartMs = 5000;
    Bench b(cfg);
    ASSERT_TRUE(b.connect());
    Bytes w{0, 0, 0, 0xFD};
    const Bytes r = recordOf(b);
    ASSERT_EQ(r.size(), 120u);
    w.insert(w.end(), r.begin(), r.end());
    const std::uint32_t t0 = b.pc.tick();
    ASSERT_EQ(b.udpAsk(w), (Bytes{0, 0, 0, 0xFB}));
    EXPECT_TRUE(b.pc.waitUntil([&] { return !b.sock->isConnected(); }, 500));
    EXPECT_EQ(b.disconnects, 1);
    EXPECT_TRUE(b.udpAsk({0, 0, 0, 0xF6}).empty()); // waits 1 s for nothing
    EXPECT_FALSE(b.connect());
    // Back after its restart time: the same line as before.
    b.pc.sleep(std::uint32_t(b.cfg.xportRestartMs) - (b.pc.tick() - t0) + 10);
    EXPECT_EQ(b.udpAsk({0, 0, 0, 0xF6}).size(), 30u);
    ASSERT_TRUE(b.connect());
    const Bytes v = b.ask(hexBytes("02 00 4F 02 90 00 03 E6 0D"), 17);
    ASSERT_GE(v.size(), 17u);
    EXPECT_EQ(std::string(v.begin() + 5, v.begin() + 14), pyx::payload::kOldRomVersion);
    EXPECT_EQ(b.rw->xportConfigWrites(), 1);
}

// Active connect: the module connects to its remote host itself, again after a refusal and after
// the connection ended, and carries the serial line over that connection.
TEST(SimXPort, ActiveConnectReachesTheHostAndCarriesTheLine) {
    pyx::sim::SimConfig cfg;
    cfg.connectHost = "192.168.0.10";
    cfg.connectPort = 5000;
    Bench b(cfg);
    ASSERT_TRUE(b.started);
    const Bytes r = recordOf(b);
    ASSERT_EQ(r.size(), 120u);
    EXPECT_EQ(r[rec::kConnectMode], rec::kAcceptIncoming | rec::kAutoStart);
    EXPECT_EQ(Bytes(r.begin() + 28, r.begin() + 32), (Bytes{192, 168, 0, 10}));
    EXPECT_EQ(r[32] | r[33] << 8, 5000);

    b.pc.sleep(1200); // refused meanwhile: nobody listens yet
    b.pc.pump();
    std::shared_ptr<pyx::TcpStream> in;
    Bytes got;
    auto server = b.pc.createTcpServer();
    server->setOnConnection([&](std::shared_ptr<pyx::TcpStream> s) {
        in = s;
        in->setHandlers({nullptr, nullptr,
                         [&] {
                             std::uint8_t buf[256];
                             const std::size_t n = in->read(buf, sizeof buf);
                             got.insert(got.end(), buf, buf + n);
                         },
                         nullptr});
    });
    ASSERT_TRUE(server->listen("", 5000));
    ASSERT_TRUE(b.pc.waitUntil([&] { return in && in->isConnected(); }, 2000));
    in->send(hexBytes("02 00 4F 02 90 00 03 E6 0D")); // ROM version
    ASSERT_TRUE(b.pc.waitUntil([&] { return got.size() >= 17; }, 2000));
    EXPECT_EQ(std::string(got.begin() + 5, got.begin() + 14), pyx::payload::kOldRomVersion);

    in->close(); // the host ends it: the module connects again
    in.reset();
    ASSERT_TRUE(b.pc.waitUntil([&] { return in && in->isConnected(); }, 2000));

    // A connection to its port takes over the line, and the module does not connect out while
    // that one lasts; when it ends, the module connects again.
    ASSERT_TRUE(b.connect());
    ASSERT_TRUE(b.pc.waitUntil([&] { return !in->isConnected(); }, 1000));
    in.reset();
    const Bytes v = b.ask(hexBytes("02 00 4F 02 90 00 03 E6 0D"), 17);
    ASSERT_GE(v.size(), 17u);
    EXPECT_EQ(std::string(v.begin() + 5, v.begin() + 14), pyx::payload::kOldRomVersion);
    b.pc.sleep(1500);
    b.pc.pump();
    EXPECT_FALSE(in);
    b.sock->close();
    EXPECT_TRUE(b.pc.waitUntil([&] { return in && in->isConnected(); }, 2000));
}

} // namespace

namespace {

Bytes withHeader(std::uint8_t code, const Bytes& data) {
    Bytes d{0, 0, 0, code};
    d.insert(d.end(), data.begin(), data.end());
    return d;
}

// An IP set-up for a serial number. The bench's module, at 192.168.0.200, has the MAC address
// 00-20-4A-A8-00-C8, so its serial number is 00-C8.
Bytes ipSetup(std::uint8_t serialLow, const Bytes& address) {
    Bytes d = bytesOf("IP-SETUP");
    d.insert(d.end(), {0x00, 0x00, 0x00, serialLow});
    d.insert(d.end(), address.begin(), address.end());
    return withHeader(0xFC, d);
}

} // namespace

// The module's other UDP commands: a node reset with the standard firmware's software type, a
// set-configuration that keeps the address, and an IP set-up for its serial number. Each of them
// restarts the whole module; the reset and the IP set-up are not answered. Other keys and
// serial numbers are not for it.
TEST(SimXPort, ResetSetConfigurationAndIpSetupRestartTheModule) {
    struct Case {
        const char* what;
        Bytes request;
        Bytes reply;        // empty: none
        bool restarts;
        std::string after;  // where it answers afterwards (empty: its own address)
    };
    Bench probe;
    Bytes keep = withHeader(0xFA, recordOf(probe));
    keep[4 + 0] = 10;   // an address it does not take
    keep[4 + 17] = 0x01; // 19200 bit/s
    const Case cases[] = {
        {"node reset", withHeader(0x03, bytesOf("X1")), {}, true, ""},
        {"node reset with another software type", withHeader(0x03, bytesOf("X5")), {}, false, ""},
        {"set configuration", keep, {0, 0, 0, 0xFB}, true, ""},
        {"IP set-up", ipSetup(0xC8, {192, 168, 0, 201}), {}, true, "192.168.0.201"},
        {"IP set-up for another module", ipSetup(0xC9, {192, 168, 0, 201}), {}, false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Bench b;
        ASSERT_TRUE(b.connect());
        const std::uint32_t t0 = b.pc.tick();
        EXPECT_EQ(b.udpAsk(c.request), c.reply); // waits 1 s when it is not answered
        b.pc.pump();
        EXPECT_EQ(b.sock->isConnected(), !c.restarts);
        EXPECT_EQ(b.udpAsk({0, 0, 0, 0xF6}).empty(), c.restarts);
        b.pc.sleep(std::uint32_t(b.cfg.xportRestartMs) - (b.pc.tick() - t0) + 10);
        const Bytes r = recordOf(b, c.after);
        ASSERT_EQ(r.size(), 120u);
        if (!c.after.empty()) {
            EXPECT_TRUE(recordOf(b).empty()); // gone from its old address
            EXPECT_EQ(Bytes(r.begin(), r.begin() + 4), (Bytes{192, 168, 0, 201}));
            continue;
        }
        EXPECT_EQ(Bytes(r.begin(), r.begin() + 4), (Bytes{192, 168, 0, 200}));
        EXPECT_EQ(r[17], c.request[3] == 0xFA ? 0x01 : 0x08);
        ASSERT_TRUE(b.connect());
        EXPECT_EQ(b.rw->xportConfigWrites(), c.request[3] == 0xFA ? 1 : 0);
    }
}
