#include "SimHarness.h"

#include "payloadgen/Payloads.h"

#include <gtest/gtest.h>

namespace {

using namespace pyx::test::sim;
namespace pl = pyx::payload;

const Bytes kRomVersion = hexBytes("02 00 4F 02 90 00 03 E6 0D");

pyx::sim::SimConfig withFaults(std::initializer_list<const char*> texts) {
    pyx::sim::SimConfig cfg;
    for (const char* t : texts) {
        pyx::sim::Fault f;
        std::string err;
        EXPECT_TRUE(pyx::sim::parseFault(t, f, err)) << err;
        cfg.faults.push_back(f);
    }
    return cfg;
}

TEST(SimFaults, ParseKindPlaceAndCount) {
    struct Case {
        const char* text;
        bool ok;
        pyx::sim::FaultKind kind;
        const char* place;
        int n;
    };
    using K = pyx::sim::FaultKind;
    const Case cases[] = {
        {"nak:program:100", true, K::Nak, "program", 100},
        {"Power-Cut:erase", true, K::PowerCut, "erase", 1},
        {"power_cut:chip-block:7", true, K::PowerCut, "chip-block", 7},
        {"xport-mute:xport", true, K::XPortMute, "xport", 1},
        {"DEMAND-IDCODE:enter", true, K::DemandIdCode, "enter", 1},
        {"slow:ROM-VERSION:2", true, K::Slow, "rom-version", 2},
        {"lose-byte:program:3", true, K::LoseByte, "program", 3},
        {"cut_mid_reply:chip-block:9", true, K::CutMidReply, "chip-block", 9},
        {"nak", false, K::Nak, "", 0},
        {"boom:program", false, K::Nak, "", 0},
        {"nak:nowhere", false, K::Nak, "", 0},
        {"nak:program:0", false, K::Nak, "", 0},
        {"nak:program:x", false, K::Nak, "", 0},
        {"nak:program:", false, K::Nak, "", 0},
    };
    for (const auto& c : cases) {
        pyx::sim::Fault f{K::Silence, "", 0};
        std::string err;
        EXPECT_EQ(pyx::sim::parseFault(c.text, f, err), c.ok) << c.text;
        if (!c.ok) {
            EXPECT_NE(err.find(c.text), std::string::npos) << err;
            continue;
        }
        EXPECT_EQ(f.kind, c.kind) << c.text;
        EXPECT_EQ(f.place, c.place) << c.text;
        EXPECT_EQ(f.n, c.n) << c.text;
    }
}

TEST(SimFaults, EachKindAtTheApplicationsVersionExchange) {
    {
        Bench b(withFaults({"nak:rom-version:2"}));
        ASSERT_TRUE(b.connect());
        EXPECT_EQ(b.ask(kRomVersion, 17).size(), 17u);
        const Bytes r = b.ask(kRomVersion, 7);
        ASSERT_EQ(r.size(), 7u);
        EXPECT_EQ(r[2], '1');
        EXPECT_EQ(b.ask(kRomVersion, 17).size(), 17u); // only the second one
        EXPECT_EQ(b.rw->count("rom-version"), 3);
    }
    {
        Bench b(withFaults({"corrupt:rom-version"}));
        ASSERT_TRUE(b.connect());
        const Bytes r = b.ask(kRomVersion, 17);
        ASSERT_EQ(r.size(), 17u);
        EXPECT_EQ(std::string(r.begin() + 5, r.begin() + 14), pl::kOldRomVersion);
        EXPECT_NE(r[15], pyx::RWFrameSum(r.data(), 15));
    }
    {
        // Silence at two exchanges in a row: each goes unanswered, the next one is answered.
        Bench b(withFaults({"silence:rom-version:2", "silence:rom-version:3"}));
        ASSERT_TRUE(b.connect());
        EXPECT_EQ(b.ask(kRomVersion, 17).size(), 17u);
        EXPECT_TRUE(b.ask(kRomVersion, 1).empty());
        EXPECT_TRUE(b.ask(kRomVersion, 1).empty());
        EXPECT_EQ(b.ask(kRomVersion, 17).size(), 17u);
    }
    {
        Bench b(withFaults({"drop:rom-version"}));
        ASSERT_TRUE(b.connect());
        EXPECT_TRUE(b.ask(kRomVersion, 1, 1000).empty());
        EXPECT_EQ(b.disconnects, 1);
        ASSERT_TRUE(b.connect());
        EXPECT_EQ(b.ask(kRomVersion, 17).size(), 17u);
    }
    {
        Bench b(withFaults({"slow:rom-version"}));
        ASSERT_TRUE(b.connect());
        EXPECT_TRUE(b.ask(kRomVersion, 17, 2900).empty());
        EXPECT_TRUE(b.waitRx(17, 1000)); // late, but it comes
    }
}

// Faults inside a frame: a byte lost in the middle of the reply, and a power failure with half
// of the reply on the line; and faults played at a moment of no exchange.
TEST(SimFaults, MidFrameAndMomentFaults) {
    {
        Bench b(withFaults({"lose-byte:rom-version"}));
        ASSERT_TRUE(b.connect());
        b.send(kRomVersion);
        b.waitRx(17, 1000);
        ASSERT_EQ(b.rx.size(), 16u);
        EXPECT_EQ(b.rx.front(), 0x02);
        EXPECT_EQ(b.rx.back(), 0x0D);
        EXPECT_EQ(b.ask(kRomVersion, 17).size(), 17u); // only that one reply
    }
    {
        Bench b(withFaults({"cut-mid-reply:rom-version"}));
        ASSERT_TRUE(b.connect());
        b.send(kRomVersion);
        b.waitRx(17, 1000);
        EXPECT_EQ(b.rx.size(), 8u); // half of the 17 bytes
        EXPECT_TRUE(b.rw->poweredOff());
        EXPECT_EQ(b.disconnects, 1);
    }
    {
        Bench b;
        ASSERT_TRUE(b.connect());
        EXPECT_EQ(b.ask(kRomVersion, 17).size(), 17u);
        b.rw->inject(pyx::sim::FaultKind::Drop);
        EXPECT_TRUE(b.pc.waitUntil([&] { return b.disconnects == 1; }, 1000));
        ASSERT_TRUE(b.connect());
        EXPECT_EQ(b.ask(kRomVersion, 17).size(), 17u);
        b.rw->inject(pyx::sim::FaultKind::XPortMute);
        EXPECT_TRUE(b.udpAsk({0, 0, 0, 0xF8}).empty());
        b.rw->inject(pyx::sim::FaultKind::PowerCut);
        EXPECT_TRUE(b.rw->poweredOff());
        EXPECT_TRUE(b.ask(kRomVersion, 1, 1000).empty());
    }
}

TEST(SimFaults, XPortFaults) {
    Bench mute(withFaults({"xport-mute:xport:2"}));
    EXPECT_EQ(mute.udpAsk({0, 0, 0, 0xF8}).size(), 124u);
    EXPECT_TRUE(mute.udpAsk({0, 0, 0, 0xF8}).empty());
    EXPECT_TRUE(mute.udpAsk({0, 0, 0, 0xF6}).empty());

    Bench odd(withFaults({"nak:xport:1", "corrupt:xport:2", "drop:xport:3"}));
    const Bytes nak = odd.udpAsk({0, 0, 0, 0xF8});
    ASSERT_EQ(nak.size(), 4u);
    EXPECT_EQ(nak[3], 0xFA);
    EXPECT_EQ(odd.udpAsk({0, 0, 0, 0xF8}).size(), 123u);
    EXPECT_TRUE(odd.udpAsk({0, 0, 0, 0xF8}).empty());
    EXPECT_EQ(odd.udpAsk({0, 0, 0, 0xF8}).size(), 124u);
}

TEST(SimFaults, BootProgramFaultsAnswerWithTheirCodes) {
    struct Case {
        const char* fault;
        Bytes request;
        Bytes reply;
    };
    // Each case starts in the program/erase state with the erasure selected where it needs it.
    const Case cases[] = {
        {"nak:erase", bootFrame(0x59, be32(0xFFFC0000u)), {0xD9, 0x51}},
        {"corrupt:erase", bootFrame(0x59, be32(0xFFFC0000u)), {0x07}},
        {"nak:crc", {0x9F}, {0x1F, 0x80}},
        {"nak:blankcheck", {0x62}, {0xE2, 0x52}}, // the data area is blank
        {"nak:restart", {0x9D}, {0x1D, 0x80}},
    };
    for (const auto& c : cases) {
        Bench b(withFaults({c.fault}));
        ASSERT_TRUE(b.connect());
        ASSERT_EQ(b.climb(), "") << c.fault;
        if (c.request[0] == 0x59) {
            ASSERT_EQ(b.ask({0x48}, 1), Bytes{0x06});
        }
        EXPECT_EQ(b.ask(c.request, c.reply.size()), c.reply) << c.fault;
    }
    // A corrupted CRC reply carries another CRC than the flash's.
    Bench crc(withFaults({"corrupt:crc"}));
    ASSERT_TRUE(crc.connect());
    ASSERT_EQ(crc.climb(), "");
    const Bytes r = crc.ask({0x9F}, 3);
    ASSERT_EQ(r.size(), 3u);
    EXPECT_NE(std::uint16_t(r[1] << 8 | r[2]), crc.rw->romCrc());
    // Faults on the way up stop the climb where they hit.
    for (auto [fault, step] : {std::pair{"nak:setprogmode", "setprogmode"},
                               {"corrupt:match", "55h"},
                               {"nak:device", "device"},
                               {"silence:bitrate", "bitrate"},
                               {"nak:enter", "enter"}}) {
        Bench b(withFaults({fault}));
        ASSERT_TRUE(b.connect());
        EXPECT_EQ(b.climb(), step) << fault;
    }
}

TEST(SimFaults, PowerCutKeepsExactlyWhatWasWritten) {
    pyx::sim::SimConfig cfg = withFaults({"power-cut:program:2"});
    int cuts = 0;
    cfg.onPowerCut = [&] { ++cuts; };
    Bench b(cfg);
    ASSERT_TRUE(b.connect());
    ASSERT_EQ(b.climb(), "");
    ASSERT_EQ(b.ask({0x48}, 1), Bytes{0x06});
    for (std::uint32_t a = 0xFFFFB800u; a >= 0xFFFC0000u; a -= 2048)
        ASSERT_EQ(b.ask(bootFrame(0x59, be32(a)), 1), Bytes{0x06});
    ASSERT_EQ(b.ask(bootFrame(0x59, be32(0xFFFFFFFFu)), 1), Bytes{0x06});
    ASSERT_EQ(b.ask({0x43}, 1), Bytes{0x06});
    for (std::uint32_t a : {0xFFFC0000u, 0xFFFC0100u}) {
        Bytes f{0x50};
        const Bytes ab = be32(a);
        f.insert(f.end(), ab.begin(), ab.end());
        f.resize(5 + 256, 0x3C);
        f.push_back(pyx::BootSum(f));
        b.send(f);
        b.waitRx(1, 1000);
    }
    EXPECT_EQ(cuts, 1);
    EXPECT_TRUE(b.rw->poweredOff());
    EXPECT_FALSE(b.sock->isConnected());
    EXPECT_EQ(b.rw->flash()[0], 0x3C);
    EXPECT_EQ(b.rw->flash()[0x100], 0xFF); // the cut came before the second block
    EXPECT_TRUE(b.udpAsk({0, 0, 0, 0xF8}).empty());

    ASSERT_TRUE(b.rw->powerCycle());
    EXPECT_TRUE(b.rw->inBootMode()); // the application was half written
}

TEST(SimFaults, IdCodeDemandedAndChecked) {
    for (bool byConfig : {true, false}) {
        pyx::sim::SimConfig cfg =
            byConfig ? pyx::sim::SimConfig{} : withFaults({"demand-idcode:enter"});
        cfg.requireIdCode = byConfig;
        Bench b(cfg);
        ASSERT_TRUE(b.connect());
        EXPECT_EQ(b.climb(), "enter"); // answered 16h instead of 06h
        EXPECT_EQ(b.rx, Bytes{0x16});
        EXPECT_EQ(b.ask({0x43}, 2), (Bytes{0xC3, 0x80})); // nothing before the ID code
        EXPECT_EQ(b.ask(bootFrame(0x60, bytesOf("WRONG-ID-CODE-16")), 2), (Bytes{0xE0, 0x61}));
        const auto& id2 = b.cfg.keys.idCode2;
        EXPECT_EQ(b.ask(bootFrame(0x60, Bytes(id2.begin(), id2.end())), 1), Bytes{0x06});
        EXPECT_EQ(b.ask({0x43}, 1), Bytes{0x06});
        // Neither the ID code nor the program-mode code reaches the exchange log.
        const auto& pm = b.cfg.keys.progModeCode;
        for (const std::string& secret :
             {std::string(id2.begin(), id2.end()), std::string(pm.begin(), pm.end())})
            EXPECT_TRUE(std::none_of(b.log.begin(), b.log.end(), [&](const std::string& l) {
                return l.find(secret) != std::string::npos;
            })) << secret;
    }
}

} // namespace
