// Strangers on the LAN while the updater sets the simulated R/W's XPort speed: identity replies
// and configuration records from another host, a flood of them, records forged with the R/W's
// address as sender. The R/W's record is written back as it was read, with only the new speed;
// nothing of a stranger's reaches the log or the XPort.
#include "SimFixture.h"
#include "XPortUDP1.h"
#include "tcpip/Ipv4.h"

#include <functional>

namespace {

using pyx::Bytes;
using pyx::test::kRwAddress;

constexpr const char* kStranger = "192.168.0.66";
constexpr const char* kPc = "192.168.0.10";

Bytes identity() {
    Bytes d(30, 0x66);
    d[0] = d[1] = d[2] = 0;
    d[3] = 0xF7;
    d[8] = 'E';
    d[9] = 'V';
    return d;
}

// A record in the XPort's layout that points the R/W elsewhere: the stranger's address, the
// password "EVIL", TCP port 9999.
Bytes evilRecord(const std::array<std::uint8_t, 4>& address) {
    Bytes d(124, 0);
    d[3] = 0xF9;
    std::copy(address.begin(), address.end(), d.begin() + 4);
    const char* password = "EVIL";
    std::copy(password, password + 4, d.begin() + 4 + 8);
    d[4 + 16] = 0x4C;
    d[4 + 17] = 0x08;
    d[4 + 19] = 9999 & 0xFF;
    d[4 + 20] = 9999 >> 8;
    return d;
}

// One host (or a spoofer, on a node with the R/W's address) that sends its datagrams to the PC's
// configuration port, `burst` at a time every millisecond, from its node's address and port.
struct Stranger {
    Stranger(pyx::VirtualNode& node, std::uint16_t port, std::vector<Bytes> datagrams, int burst)
        : node(node), udp(node.createUdpEndpoint()), datagrams(std::move(datagrams)),
          burst(burst) {
        udp->bind("", port);
        send = [this] {
            for (int i = 0; i < this->burst; ++i)
                for (const Bytes& d : this->datagrams) udp->sendTo(kPc, pyx::kXPortUdpPort, d);
            pending = this->node.callLater(1, send);
        };
        pending = node.callLater(0, send);
    }
    // The next send, still scheduled in the world, goes with the stranger.
    ~Stranger() { pending.cancel(); }
    pyx::VirtualNode& node;
    std::unique_ptr<pyx::UdpEndpoint> udp;
    std::vector<Bytes> datagrams;
    int burst;
    std::function<void()> send;
    pyx::TimerHandle pending;
};

// The R/W's configuration record as its XPort answers it now.
Bytes recordOf(pyx::VirtualWorld& world) {
    pyx::VirtualNode& asker = world.createNode("asker", "192.168.0.9");
    auto udp = asker.createUdpEndpoint();
    Bytes got;
    udp->setOnDatagram([&](const pyx::Datagram& d) { got = d.data; });
    udp->bind("", 0);
    // After a configuration write the module restarts as a whole and answers again a while
    // later: asked again until it does.
    for (int i = 0; i < 50 && got.size() != 124; ++i) {
        udp->sendTo(kRwAddress, pyx::kXPortUdpPort, Bytes{0, 0, 0, 0xF8});
        world.runFor(100);
    }
    return got.size() == 124 ? Bytes(got.begin() + 4, got.end()) : Bytes{};
}

std::array<std::uint8_t, 4> octets(const char* dotted) {
    const std::uint32_t a = pyx::ParseDottedIpv4(dotted);
    return {std::uint8_t(a >> 24), std::uint8_t(a >> 16), std::uint8_t(a >> 8), std::uint8_t(a)};
}

TEST(HostileXPortPeer, StrangersNeitherReachTheLogNorReplaceTheRecord) {
    struct Case {
        const char* what;
        const char* sender;
        std::uint16_t port;
        std::vector<Bytes> datagrams;
        int burst;
    } cases[] = {
        {"identity replies from another host", kStranger, pyx::kXPortUdpPort, {identity()}, 1},
        {"records from another host", kStranger, pyx::kXPortUdpPort,
         {evilRecord(octets(kStranger))}, 1},
        {"a flood from another host", kStranger, pyx::kXPortUdpPort,
         {identity(), evilRecord(octets(kStranger))}, 50},
        {"records from the R/W's address, another port", kRwAddress, 30000,
         {evilRecord(octets(kRwAddress)), evilRecord(octets(kStranger))}, 1},
    };
    for (const auto& c : cases) {
        pyx::test::SimFixture f;
        // The stranger's datagrams arrive between the query and the R/W's reply, and with it.
        f.world.setLatencyMs(2);
        const Bytes before = recordOf(f.world);
        ASSERT_EQ(before.size(), 120u);
        pyx::VirtualNode& node = f.world.createNode("stranger", c.sender);
        {
            Stranger stranger(node, c.port, c.datagrams, c.burst);
            EXPECT_TRUE(f.engine->SetLinkSpeed(1)) << c.what;
        }
        EXPECT_EQ(f.rw.xportConfigWrites(), 1) << c.what;
        Bytes expected = before;
        expected[17] = std::uint8_t((expected[17] & 0xF0) | 1);
        EXPECT_EQ(recordOf(f.world), expected) << c.what;
        EXPECT_EQ(f.countStarting("ID : "), 0u) << c.what;
        EXPECT_EQ(f.countStarting("MAC Address : "), 0u) << c.what;
        EXPECT_FALSE(f.logged("レスポンス待ち　タイムオーバー")) << c.what;
    }
}

// A spoofer that sends from the R/W's own address and configuration port can still not have its
// record written: the record must carry the R/W's address, and a later exchange must find every
// field but the speed as the first one read it.
TEST(HostileXPortPeer, ARecordThatIsNotTheRWsOwnIsNeverWrittenBack) {
    struct Case {
        const char* what;
        int cleanChanges; // speed changes before the spoofer starts
        std::array<std::uint8_t, 4> address;
    } cases[] = {
        {"another address in the record", 0, octets(kStranger)},
        {"the R/W's address, other fields changed since the first read", 1, octets(kRwAddress)},
    };
    for (const auto& c : cases) {
        pyx::test::SimFixture f;
        f.world.setLatencyMs(2);
        const Bytes before = recordOf(f.world);
        Bytes expected = before;
        for (int i = 0; i < c.cleanChanges; ++i) ASSERT_TRUE(f.engine->SetLinkSpeed(1)) << c.what;
        expected[17] = std::uint8_t((expected[17] & 0xF0) | (c.cleanChanges ? 1 : 8));
        // On the R/W's address and port, but the R/W's XPort keeps getting its requests.
        pyx::VirtualNode& node = f.world.createNode("spoofer", kRwAddress);
        {
            Stranger spoofer(node, pyx::kXPortUdpPort, {evilRecord(c.address)}, 1);
            EXPECT_FALSE(f.engine->SetLinkSpeed(4)) << c.what;
        }
        EXPECT_EQ(f.rw.xportConfigWrites(), c.cleanChanges) << c.what;
        EXPECT_EQ(recordOf(f.world), expected) << c.what;
    }
}

} // namespace
