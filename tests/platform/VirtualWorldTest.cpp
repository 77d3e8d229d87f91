#include "platform/VirtualWorld.h"

#include "Exchange.h"

#include <gtest/gtest.h>

#include <chrono>

namespace {

using pyx::VirtualWorld;
using pyx::test::Client;
using pyx::test::ReplyPeer;

struct World {
    VirtualWorld world{7, 0xFFFFF000u}; // the tick wraps during the tests
    pyx::VirtualNode& host = world.createNode("pc", "192.168.0.10");
    pyx::VirtualNode& device = world.createNode("rw", "192.168.0.200");
};

TEST(VirtualWorld, RequestReplyAndTimeoutTakeVirtualTimeOnly) {
    World w;
    ReplyPeer peer(w.device, 250);
    ASSERT_TRUE(peer.listen("", 9004));
    Client client(w.host);
    ASSERT_TRUE(client.open("192.168.0.200", 9004, 1000));
    EXPECT_EQ(client.connects, 1);

    const std::uint32_t t0 = w.host.tick();
    client.send("ping");
    ASSERT_TRUE(client.waitRx(7, 4000));
    EXPECT_EQ(client.rx, "OK:ping");
    EXPECT_EQ(std::uint32_t(w.host.tick() - t0), 250u); // the wait ends at the reply, not later

    // A request that is never answered: the wait runs out after exactly its time-out, in
    // virtual time, without the real clock moving noticeably.
    const auto real0 = std::chrono::steady_clock::now();
    const std::uint32_t t1 = w.host.tick();
    client.send("quiet");
    EXPECT_FALSE(client.waitRx(1, 4000));
    // This wait crosses the tick's wrap, where the expiry rule counts one tick less.
    EXPECT_EQ(std::uint32_t(w.host.tick() - t1), 4001u);
    EXPECT_LT(std::chrono::steady_clock::now() - real0, std::chrono::seconds(1));
    EXPECT_EQ(peer.received, "pingquiet");
}

TEST(VirtualWorld, SleepHoldsBackTheHostsEventsButNotTheDevices) {
    World w;
    ReplyPeer peer(w.device, 100);
    ASSERT_TRUE(peer.listen("", 9004));
    Client client(w.host);
    ASSERT_TRUE(client.open("192.168.0.200", 9004, 1000));
    client.send("a");
    w.host.sleep(500); // the device answers meanwhile; the host sees it only when it pumps
    EXPECT_EQ(peer.received, "a");
    EXPECT_TRUE(client.rx.empty());
    w.host.pump();
    EXPECT_EQ(client.rx, "OK:a");
}

TEST(VirtualWorld, RefusedConnectionAndPeerHaltAreReported) {
    World w;
    Client client(w.host);
    EXPECT_FALSE(client.open("192.168.0.200", 9004, 1000));
    EXPECT_EQ(client.errors, 1);

    ReplyPeer peer(w.device, 0);
    ASSERT_TRUE(peer.listen("", 9004));
    ASSERT_TRUE(client.open("192.168.0.200", 9004, 1000));
    w.device.halt(); // a power cut: the connection goes down, nothing answers any more
    client.send("x");
    EXPECT_FALSE(client.waitRx(1, 1000));
    EXPECT_FALSE(client.socket->isConnected());
    EXPECT_EQ(client.disconnects, 1);
    EXPECT_TRUE(peer.received.empty());
}

TEST(VirtualWorld, PeerCloseIsADisconnectAndPeerResetAnErrorFirst) {
    World w;
    EXPECT_EQ(pyx::test::peerEndings(w.device, w.host, "192.168.0.200", 9004),
              (std::vector<std::string>{"cd", "ced"}));
}

TEST(VirtualWorld, UdpGoesToTheMostSpecificBindingAndCarriesTheSender) {
    World w;
    auto hostUdp = w.host.createUdpEndpoint();
    auto devUdp = w.device.createUdpEndpoint();
    std::vector<pyx::Datagram> atHost, atDevice;
    hostUdp->setOnDatagram([&](const pyx::Datagram& d) { atHost.push_back(d); });
    devUdp->setOnDatagram([&](const pyx::Datagram& d) {
        atDevice.push_back(d);
        devUdp->sendTo(d.fromAddress, d.fromPort, {0, 0, 0, 0xF9});
    });
    ASSERT_TRUE(hostUdp->bind("", 30718));
    ASSERT_TRUE(devUdp->bind("192.168.0.200", 30718));
    hostUdp->sendTo("192.168.0.200", 30718, {0, 0, 0, 0xF8});
    ASSERT_TRUE(w.host.waitUntil([&] { return !atHost.empty(); }, 1000));
    ASSERT_EQ(atDevice.size(), 1u);
    EXPECT_EQ(atDevice[0].fromAddress, "192.168.0.10");
    EXPECT_EQ(atDevice[0].fromPort, 30718);
    EXPECT_EQ(atHost[0].fromAddress, "192.168.0.200");
    EXPECT_EQ(atHost[0].data.back(), 0xF9);
}

// Each direction has a delay of its own; with jitter a stream still arrives in order, and its
// end (an orderly close here) never overtakes the bytes sent before it.
TEST(VirtualWorld, PathDelaysByDirectionKeepAStreamInOrder) {
    World w;
    w.world.setPathDelay("192.168.0.10", "192.168.0.200", 30, 0);
    w.world.setPathDelay("192.168.0.200", "192.168.0.10", 70, 0);
    ReplyPeer peer(w.device, 0);
    ASSERT_TRUE(peer.listen("", 9004));
    Client client(w.host);
    ASSERT_TRUE(client.open("192.168.0.200", 9004, 1000));
    const std::uint32_t t0 = w.host.tick();
    client.send("ping");
    ASSERT_TRUE(client.waitRx(7, 4000));
    EXPECT_EQ(std::uint32_t(w.host.tick() - t0), 100u);

    w.world.setPathDelay("192.168.0.200", "192.168.0.10", 0, 300);
    client.rx.clear();
    std::string sent;
    for (int i = 0; i < 40; ++i) {
        const std::string chunk = std::to_string(i) + ",";
        sent += chunk;
        peer.sendToAll(pyx::Bytes(chunk.begin(), chunk.end()));
        w.device.sleep(1);
    }
    peer.endConnections(false);
    ASSERT_TRUE(w.host.waitUntil([&] { return client.disconnects > 0; }, 2000));
    w.host.pump(); // what came with the end is read after it
    EXPECT_EQ(client.rx, sent);
}

TEST(VirtualWorld, SameSeedSameRun) {
    auto run = [] {
        VirtualWorld world(42);
        auto& host = world.createNode("pc", "10.0.0.1");
        auto& dev = world.createNode("rw", "10.0.0.2");
        std::vector<std::uint64_t> trace;
        for (int i = 0; i < 20; ++i) {
            const std::uint32_t d = std::uint32_t(world.rng()() % 100);
            dev.callLater(d, [&, i] { trace.push_back(world.now() * 100 + std::uint64_t(i)); });
        }
        host.sleep(200);
        return trace;
    };
    EXPECT_EQ(run(), run());
}

} // namespace

namespace {

// Machine-wide locks in virtual time: nodes of one address share a machine.
TEST(VirtualWorld, MachineWideLockIsWaitedForAndFreedByItsHolderOrItsEnd) {
    VirtualWorld world;
    pyx::VirtualNode& a = world.createNode("a", "10.0.0.1");
    pyx::VirtualNode& b = world.createNode("b", "10.0.0.1");
    pyx::VirtualNode& elsewhere = world.createNode("c", "10.0.0.2");

    auto held = a.tryLockMachineWide("port");
    ASSERT_TRUE(held);
    EXPECT_FALSE(b.tryLockMachineWide("port"));
    EXPECT_TRUE(b.tryLockMachineWide("other"));
    EXPECT_TRUE(elsewhere.tryLockMachineWide("port")); // another machine

    // Released by its holder after 300 ms: the waiter has it within one retry of that.
    a.callLater(300, [&] { held.reset(); });
    const std::uint32_t t0 = b.tick();
    auto got = b.lockMachineWide("port", 1000);
    ASSERT_TRUE(got);
    EXPECT_GE(b.tick() - t0, 300u);
    EXPECT_LE(b.tick() - t0, 305u);

    // Not released: the waiter gives up after its time.
    const std::uint32_t t1 = a.tick();
    EXPECT_FALSE(a.lockMachineWide("port", 1000));
    EXPECT_EQ(a.tick() - t1, 1000u);

    // A holder that stops (is killed) holds nothing.
    b.halt();
    EXPECT_TRUE(a.tryLockMachineWide("port"));
}

} // namespace
