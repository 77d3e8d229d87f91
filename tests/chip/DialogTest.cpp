#include "FlashWriteMain.h"

#include "tcpip/SetIPAddrModel.h"
#include "tcpip/SystemAdapters.h"

#include <gtest/gtest.h>

namespace {

using pyx::IpAdapter;
using pyx::SetIPAddrModel;

IpAdapter ad(const char* addr, const char* mask) {
    return {pyx::ParseDottedIpv4(addr), pyx::ParseDottedIpv4(mask)};
}

std::string octets(const SetIPAddrModel& m) {
    return std::to_string(m.octet(0)) + ":" + std::to_string(m.octet(1)) + ":" +
           std::to_string(m.octet(2)) + ":" + std::to_string(m.octet(3));
}

std::string locks(const SetIPAddrModel& m) {
    std::string s;
    for (int n = 0; n < 4; ++n) s += m.octetEnabled(n) ? 'o' : 'x';
    return s;
}

pyx::tagTCPIPPara para(const char* addr) {
    return {9004, 0, 9004, addr};
}

// The preselection at opening, for the updater (octets locked by the mask) and the chip updater
// (all octets open until a row is clicked).
TEST(TcpIpDialog, OpeningCases) {
    const std::vector<IpAdapter> pc{ad("192.168.0.10", "255.255.255.0"),
                                    ad("10.1.2.3", "255.0.0.0")};
    struct Case {
        const char* name;
        std::vector<IpAdapter> adapters;
        const char* stored;
        bool lock;
        int row;
        const char* octets;
        const char* locks;
    };
    const Case cases[] = {
        {"match on the second adapter", pc, "10.16.77.170", true, 2, "10:16:77:170", "xooo"},
        {"no match: first adapter proposed", pc, "172.16.0.5", true, 1, "192:168:0:10", "xxxo"},
        {"not dotted text matches nothing", pc, "rw.local", true, 1, "192:168:0:10", "xxxo"},
        {"the later of two matches wins",
         {ad("192.168.0.10", "255.255.255.0"), ad("192.168.0.20", "255.255.255.0")},
         "192.168.0.1",
         true,
         2,
         "192:168:0:1",
         "xxxo"},
        {"host mask locks all four",
         {ad("10.0.0.5", "255.255.255.255")},
         "10.0.0.7",
         true,
         1,
         "10:0:0:7",
         "xxxx"},
        {"mask 0 never matches",
         {ad("0.0.0.0", "0.0.0.0"), ad("10.0.0.5", "255.0.0.0")},
         "10.9.9.9",
         true,
         2,
         "10:9:9:9",
         "xooo"},
        {"a fifth adapter takes part",
         {ad("1.0.0.1", "255.0.0.0"), ad("2.0.0.1", "255.0.0.0"), ad("3.0.0.1", "255.0.0.0"),
          ad("4.0.0.1", "255.0.0.0"), ad("5.0.0.1", "255.0.0.0")},
         "5.1.2.3",
         true,
         5,
         "5:1:2:3",
         "xooo"},
        {"no adapter: stored address kept, nothing selected",
         {},
         "10.16.77.232",
         true,
         0,
         "10:16:77:232",
         "oooo"},
        {"chip updater: matched, all open", pc, "192.168.0.7", false, 1, "192:168:0:7", "oooo"},
        {"chip updater: no match, all open", pc, "172.16.0.5", false, 1, "192:168:0:10", "oooo"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetIPAddrModel m(para(c.stored), c.adapters, {c.lock});
        EXPECT_EQ(m.SelectedRow(), c.row);
        EXPECT_EQ(octets(m), c.octets);
        EXPECT_EQ(locks(m), c.locks);
    }
}

TEST(TcpIpDialog, GridClicksModeAndOk) {
    const std::vector<IpAdapter> pc{ad("192.168.0.10", "255.255.255.0"),
                                    ad("10.1.2.3", "255.0.0.0")};
    SetIPAddrModel m(para("192.168.0.7"), pc, {false});
    EXPECT_EQ(m.cellText(0, 0), "IP Address");
    EXPECT_EQ(m.cellText(1, 0), "NET MASK");
    EXPECT_EQ(m.cellText(1, 2), "255.0.0.0");
    EXPECT_EQ(m.rowCount(), 5); // four data rows at least

    m.StringGrid1Click(1); // the chip updater's lock comes with the click
    EXPECT_EQ(locks(m), "xxxo");
    EXPECT_EQ(octets(m), "192:168:0:10");

    m.setOctet(3, 1);
    m.StringGrid1Click(3); // empty row: nothing changes
    EXPECT_EQ(m.SelectedRow(), 1);
    EXPECT_EQ(octets(m), "192:168:0:1");

    m.StringGrid1Click(2); // a filled row overwrites the edited address
    EXPECT_EQ(m.SelectedRow(), 2);
    EXPECT_EQ(octets(m), "10:1:2:3");
    EXPECT_EQ(locks(m), "xooo");

    EXPECT_TRUE(m.cPortEnabled());
    EXPECT_FALSE(m.sPortEnabled());
    m.setIPMode(1);
    EXPECT_FALSE(m.cPortEnabled());
    EXPECT_TRUE(m.sPortEnabled());
    m.setIPMode(0);

    m.StringGrid1Click(1);
    m.setOctet(3, 1);
    EXPECT_TRUE(m.setCPort(9004));
    EXPECT_TRUE(m.setSPort(65535));
    EXPECT_FALSE(m.setSPort(70000)); // refused, not cut to 16 bits (4464) nor held to a limit
    EXPECT_FALSE(m.setCPort(-1));
    m.OKBtnClick();
    EXPECT_EQ(m.para().TCPServAddr, "192.168.0.1");
    EXPECT_EQ(m.para().TCPServPort, 9004);
    EXPECT_EQ(m.para().TCPPort, 65535);
    EXPECT_EQ(m.para().fTCPServer, 0);
}

// Every port number opens as it was stored; one outside 0..65535 opens as 9004.
TEST(TcpIpDialog, StoredPortsOpenAsTheyAreOrAsTheDefault) {
    const std::vector<IpAdapter> pc{ad("192.168.0.10", "255.255.255.0")};
    struct Case {
        int stored, shown;
    } cases[] = {{0, 0}, {64001, 64001}, {65535, 65535}, {65536, 9004}, {70000, 9004}, {-1, 9004}};
    for (const Case& c : cases) {
        pyx::tagTCPIPPara p{c.stored, 0, c.stored, "192.168.0.7"};
        SetIPAddrModel m(p, pc);
        EXPECT_EQ(m.cPort(), c.shown) << c.stored;
        EXPECT_EQ(m.sPort(), c.shown) << c.stored;
        m.OKBtnClick();
        EXPECT_EQ(m.para().TCPServPort, c.shown) << c.stored;
    }
}

TEST(TcpIpDialog, AdapterListLeavesOutOnlyTheLoopbackAddress) {
    for (const IpAdapter& a : pyx::SystemAdapterSource().adapters())
        EXPECT_NE(a.address, pyx::kIpv4Loopback);
    EXPECT_EQ(pyx::ParseDottedIpv4("192.168.000.1"), 0xC0A80001u);
    EXPECT_EQ(pyx::ParseDottedIpv4("256.1.1.1"), pyx::kIpv4None);
    EXPECT_EQ(pyx::ParseDottedIpv4("1.2.3"), pyx::kIpv4None);
    EXPECT_EQ(pyx::DottedIpv4(0x0A104DAAu), "10.16.77.170");
}

TEST(TcpIpDialog, NetworkSettingsToolByPlatform) {
    const auto none = [](const std::string&) { return false; };
    const auto gnome = [](const std::string& p) { return p == "gnome-control-center"; };
    EXPECT_EQ(pyx::NetworkSettingsCommand(pyx::HostOs::Windows, none),
              (pyx::LaunchCommand{"control.exe", {"ncpa.cpl,,"}}));
    EXPECT_EQ(pyx::NetworkSettingsCommand(pyx::HostOs::Linux, gnome),
              (pyx::LaunchCommand{"gnome-control-center", {"network"}}));
    EXPECT_FALSE(pyx::NetworkSettingsCommand(pyx::HostOs::Linux, none));
    EXPECT_FALSE(pyx::NetworkSettingsCommand(pyx::HostOs::Other, gnome));
}

TEST(TcpIpDialog, ChipRewriteButtonYesThenNo) {
    const std::string saved = "ＴＣＰ／ＩＰの設定";
    bool rewrite = false;
    EXPECT_EQ(pyx::chip::RewriteButtonAnswer(false, rewrite, saved), saved);
    EXPECT_FALSE(rewrite);
    EXPECT_EQ(pyx::chip::RewriteButtonAnswer(true, rewrite, saved), saved + "(再書き込みモード)");
    EXPECT_TRUE(rewrite);
    EXPECT_EQ(pyx::chip::RewriteButtonAnswer(false, rewrite, saved), saved);
    EXPECT_TRUE(rewrite); // No never switches it off
}

// A dotted address typed or pasted into an octet edit: a whole one fills all four edits
// wherever it went in; a part fills from that edit on; a dot at the end moves on; anything else
// changes nothing.
TEST(TcpIpDialog, DottedTextInAnOctetEdit) {
    using Kind = pyx::OctetEntry::Kind;
    using V = std::array<std::optional<int>, 4>;
    constexpr std::nullopt_t _ = std::nullopt;
    struct Case {
        int box;
        const char* text;
        Kind kind;
        V values;
        int focus;
    } cases[] = {
        {0, "127", Kind::Plain, {}, 0},
        {0, "127.0.0.9", Kind::Taken, {127, 0, 0, 9}, 3},
        {2, " 127.0.0.9 ", Kind::Taken, {127, 0, 0, 9}, 3}, // pasted into the third edit
        {0, "127.", Kind::Taken, {127, _, _, _}, 1}, // typed: the dot moves on
        {1, "0.", Kind::Taken, {_, 0, _, _}, 2},
        {2, "10.1", Kind::Taken, {_, _, 10, 1}, 3},
        {3, "9.", Kind::Refused, {}, 0}, // no edit after the last
        {0, "127127.0.0.9", Kind::Refused, {}, 0},
        {0, "256.0.0.1", Kind::Refused, {}, 0},
        {0, "1..2", Kind::Refused, {}, 0},
        {0, "a.b.c.d", Kind::Refused, {}, 0},
        {0, "1.2.3.4.5", Kind::Refused, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const pyx::OctetEntry e = pyx::EnterOctetText(c.box, c.text);
        EXPECT_EQ(e.kind, c.kind);
        if (c.kind != Kind::Taken) continue;
        EXPECT_EQ(e.values, c.values);
        EXPECT_EQ(e.focus, c.focus);
    }

    // The dialog's state takes it, held to the edits' range as any value.
    pyx::SetIPAddrModel m(pyx::tagTCPIPPara{9004, 0, 9004, "192.168.0.1"}, {});
    EXPECT_EQ(m.enterOctetText(3, "127.0.0.9").kind, Kind::Taken);
    m.OKBtnClick();
    EXPECT_EQ(m.para().TCPServAddr, "127.0.0.9");
    EXPECT_EQ(m.enterOctetText(0, "300.0.0.1").kind, Kind::Refused);
    m.OKBtnClick();
    EXPECT_EQ(m.para().TCPServAddr, "127.0.0.9");
}

} // namespace
