// The scan's read-only queries against simulated R/Ws in virtual time: a whole /24 costs one
// reply time, only replies from asked XPorts count, and nothing is ever written.
#include "XPortSweep.h"
#include "AppProbe.h"

#include "FirmwareMemory.h"
#include "SimulatedRW.h"
#include "image/FirmwareFacts.h"
#include "XPortUDP1.h"
#include "log/Memo.h"
#include "log/UpdaterLog.h"
#include "platform/Stopwatch.h"
#include "platform/VirtualWorld.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using namespace pyx::fleet;
using pyx::ParseFirmwareVersion;
using pyx::XPortAnswer;
using pyx::XPortSweep;

struct SweepWorld {
    pyx::VirtualWorld world;
    pyx::VirtualNode& pc = world.createNode("pc", "10.0.0.1");
    pyx::VirtualNode& running = world.createNode("rw-app", "10.0.0.10");
    pyx::VirtualNode& waiting = world.createNode("rw-boot", "10.0.0.11");
    pyx::VirtualNode& foreign = world.createNode("foreign", "10.0.0.12");
    std::unique_ptr<pyx::sim::SimulatedRW> app, boot;
    std::unique_ptr<pyx::UdpEndpoint> foreignUdp;

    SweepWorld() {
        world.setLatencyMs(1);
        pyx::sim::SimConfig c;
        c.fast = true;
        c.address = "10.0.0.10";
        app = std::make_unique<pyx::sim::SimulatedRW>(running, c);
        c.address = "10.0.0.11";
        c.boot = true;
        boot = std::make_unique<pyx::sim::SimulatedRW>(waiting, c);
        // Another program on a host that was asked answers every request with a well-formed
        // configuration reply and identity, but not from the configuration port.
        foreignUdp = foreign.createUdpEndpoint();
        foreignUdp->bind("", 30718);
        foreignUdp->setOnDatagram([this](const pyx::Datagram& d) {
            auto other = foreign.createUdpEndpoint();
            other->bind("", 30719);
            pyx::Bytes rec(124, 0);
            rec[3] = 0xF9;
            rec[21] = 0x08;
            other->sendTo(d.fromAddress, d.fromPort, rec);
            pyx::Bytes id(30, 0);
            id[3] = 0xF7;
            other->sendTo(d.fromAddress, d.fromPort, id);
            foreignReplies += 2;
        });
    }
    int foreignReplies = 0;
};

TEST(FleetSweep, WholeBlockInOneReplyTimeOnlyAskedXPortsCountNothingWritten) {
    SweepWorld w;
    ASSERT_TRUE(w.app->start());
    ASSERT_TRUE(w.boot->start());
    std::vector<Ipv4> block;
    for (Ipv4 a = 0x0A000001; a <= 0x0A0000FE; ++a) block.push_back(a);

    XPortSweep sweep(w.pc);
    const std::uint32_t before = w.pc.tick();
    ASSERT_TRUE(sweep.run(block));
    const std::uint32_t took = w.pc.tick() - before;
    EXPECT_GE(took, XPortSweep::kReplyWaitMs);      // the silent addresses are waited for once...
    EXPECT_LE(took, XPortSweep::kReplyWaitMs + 10); // ...not once each

    const auto& answers = sweep.answers();
    ASSERT_EQ(answers.size(), block.size());
    for (Ipv4 a : {0x0A00000Au, 0x0A00000Bu}) {
        const XPortAnswer& x = answers.at(a);
        EXPECT_TRUE(x.answered) << ipv4Text(a);
        EXPECT_EQ(x.mac, "00-20-4A-00-00-" + std::string(a == 0x0A00000Au ? "0A" : "0B"));
        EXPECT_EQ(x.firmware, "V6.8"); // the firmware-version reply's text
        EXPECT_EQ(x.speedCode, 4);
    }
    EXPECT_GT(w.foreignReplies, 0);
    int answered = 0;
    for (const auto& [a, x] : answers) answered += x.answered;
    EXPECT_EQ(answered, 2); // the foreign replies and the silent addresses count for nothing

    // Both channels run at 115200 bit/s, as the sweep read: one try each.
    const AppVersions onApp = probeApplication(w.pc, 0x0A00000A, 9004, true);
    EXPECT_EQ(onApp.rom, "V2.31R097");
    EXPECT_EQ(onApp.chip, "V2.31C097");
    const AppVersions onBoot = probeApplication(w.pc, 0x0A00000B, 9004, true);
    EXPECT_FALSE(onBoot.rom);
    EXPECT_FALSE(onBoot.chip);

    EXPECT_EQ(w.app->xportConfigWrites(), 0);
    EXPECT_EQ(w.boot->xportConfigWrites(), 0);
    // The R/W still runs its application and the other still waits in boot mode.
    EXPECT_EQ(probeApplication(w.pc, 0x0A00000A, 9004, true).rom, "V2.31R097");
    EXPECT_FALSE(probeApplication(w.pc, 0x0A00000B, 9004, true).rom);
}

// A module whose replies to the first round were lost (a socket that could hold no more, a
// module slow to answer on a busy machine) is asked once more halfway through the reply time and
// found, within the same one reply time; one that answered is not asked again.
TEST(FleetSweep, AnAddressSilentHalfwayIsAskedOnceMore) {
    SweepWorld w;
    ASSERT_TRUE(w.app->start());
    pyx::VirtualNode& late = w.world.createNode("late", "10.0.0.13");
    auto udp = late.createUdpEndpoint();
    ASSERT_TRUE(udp->bind("", 30718));
    int asked = 0;
    udp->setOnDatagram([&](const pyx::Datagram& d) {
        if (++asked <= 3 || d.data.size() < 4 || d.data[3] != 0xF8) return; // the first round lost
        pyx::Bytes rec(124, 0);
        rec[3] = 0xF9;
        rec[21] = 0x01;
        udp->sendTo(d.fromAddress, d.fromPort, rec);
    });
    XPortSweep sweep(w.pc);
    const std::uint32_t before = w.pc.tick();
    ASSERT_TRUE(sweep.run({0x0A00000A, 0x0A00000D, 0x0A00000E}));
    EXPECT_LE(w.pc.tick() - before, XPortSweep::kReplyWaitMs + 10);
    EXPECT_EQ(asked, 6);
    EXPECT_TRUE(sweep.answers().at(0x0A00000D).answered);
    EXPECT_EQ(sweep.answers().at(0x0A00000D).speedCode, 1);
    EXPECT_TRUE(sweep.answers().at(0x0A00000A).answered);
    EXPECT_FALSE(sweep.answers().at(0x0A00000E).answered); // nothing there, asked twice
    EXPECT_EQ(w.app->count("xport"), 3);                   // asked once: it answered
}

// A run that failed after switching the XPort to 19200 bit/s leaves the application running
// behind a channel at the wrong speed: the probe asks again at 115200 bit/s, as the updater's
// own search does, and finds it.
TEST(FleetSweep, AnApplicationBehindAChannelLeftAt19200IsFoundAt115200) {
    SweepWorld w;
    ASSERT_TRUE(w.app->start());
    pyx::MemoRecorder memo;
    pyx::UpdaterLog log(memo);
    pyx::Stopwatch watch(w.pc);
    ASSERT_TRUE(pyx::SetXPortSpeed(w.pc, log, watch, 1, "10.0.0.10", 30718));
    ASSERT_EQ(w.app->xportSpeedCode(), 1);
    // At the channel's present speed it does not answer...
    EXPECT_FALSE(probeApplication(w.pc, 0x0A00000A, 9004, true).rom);
    // ... at 115200 it does.
    const AppVersions found = probeApplication(w.pc, 0x0A00000A, 9004);
    EXPECT_EQ(found.rom, "V2.31R097");
    EXPECT_EQ(found.chip, "V2.31C097");
    EXPECT_EQ(w.app->xportSpeedCode(), 4);
}

// A version text the R/W reports is shown as the updater shows it (a backslash as "\\"), so that
// the table and the JSON of pyx-fleet and the updater's own agree on every R/W.
TEST(FleetSweep, VersionTextsAreEscapedAsTheUpdaterEscapesThem) {
    pyx::VirtualWorld world;
    pyx::VirtualNode& pc = world.createNode("pc", "10.0.0.1");
    pyx::VirtualNode& node = world.createNode("rw-app", "10.0.0.10");
    pyx::sim::SimConfig c;
    c.fast = true;
    c.address = "10.0.0.10";
    c.factoryFlash = pyx::sim::generatedFlash(true);
    const char version[] = "V2.3\\R097";
    std::copy(version, version + 9,
              c.factoryFlash.begin() + (pyx::firmware::kRomVersionAddress - 0xFFFC0000u));
    pyx::sim::SimulatedRW rw(node, c);
    ASSERT_TRUE(rw.start());
    ASSERT_EQ(rw.romVersion(), "V2.3\\R097");
    EXPECT_EQ(probeApplication(pc, 0x0A00000A, 9004, true).rom, "V2.3\\\\R097");
}

TEST(FleetSweep, FirmwareVersionReplyText) {
    pyx::Bytes r(32, 0);
    r[3] = 0xF5;
    const std::string text = "V6.8.0.2";
    std::copy(text.begin(), text.end(), r.begin() + 16);
    EXPECT_EQ(ParseFirmwareVersion(r.size(), r.data()), "V6.8.0.2");
    EXPECT_FALSE(ParseFirmwareVersion(31, r.data())); // cut short
    r[3] = 0xF7;
    EXPECT_FALSE(ParseFirmwareVersion(r.size(), r.data()));
    r[3] = 0xF5;
    std::fill(r.begin() + 16, r.end(), ' ');
    EXPECT_FALSE(ParseFirmwareVersion(r.size(), r.data())); // no text: the identity's digits stay
}

} // namespace
