// The chip updater's TCP/IP dialog as a window (offscreen): its variant's texts and controls, and
// that clicks reach the shared logic and come back on the edits.
#include "SetIPAddr1.h"

#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <gtest/gtest.h>

namespace {

pyx::IpAdapter ad(const char* addr, const char* mask) {
    return {pyx::ParseDottedIpv4(addr), pyx::ParseDottedIpv4(mask)};
}

TEST(ChipTcpIpDialog, VariantOpensWithAllOctetsFreeAndAsksBeforeRewrite) {
    const pyx::FixedAdapterSource pc(
        {ad("192.168.0.10", "255.255.255.0"), ad("10.1.2.3", "255.0.0.0")});
    bool rewrite = false;
    bool answer = true;
    int asked = 0;
    pyx::TSetIPAddr1Dlg dlg(nullptr, pyx::tagTCPIPPara{9004, 0, 9004, "192.168.0.7"},
                            pyxchip::ChipSetIPAddr1Variant(rewrite,
                                                           [&](QWidget*) {
                                                               ++asked;
                                                               return answer;
                                                           }),
                            pc);
    EXPECT_EQ(dlg.caption(), "ＴＣＰ／ＩＰの設定");
    EXPECT_FALSE(dlg.findChild<QGroupBox*>("RGIPMode")->isEnabled());
    EXPECT_EQ(dlg.findChild<QGroupBox*>("RGIPMode")->title(), "TCP/IP動作モード");
    EXPECT_EQ(dlg.findChild<QGroupBox*>("RGRSSpeed"), nullptr);
    for (QLabel* l : dlg.findChildren<QLabel*>()) {
        EXPECT_NE(l->text(), "RWの設定");
        EXPECT_FALSE(l->text().startsWith("Default"));
    }

    QSpinBox* octets[4];
    for (int n = 0; n < 4; ++n) {
        octets[n] = dlg.findChild<QSpinBox*>(QString("Ed_CIP%1").arg(n + 1));
        ASSERT_NE(octets[n], nullptr);
        EXPECT_TRUE(octets[n]->isEnabled());
    }
    EXPECT_EQ(octets[3]->value(), 7);
    EXPECT_EQ(dlg.grid()->item(0, 0)->background().color(), QColor(0, 255, 255));

    // A click on the highlighted row locks what its mask fixes.
    emit dlg.grid()->cellClicked(0, 0);
    EXPECT_FALSE(octets[0]->isEnabled());
    EXPECT_FALSE(octets[2]->isEnabled());
    EXPECT_TRUE(octets[3]->isEnabled());
    EXPECT_EQ(octets[3]->value(), 10);

    // The user edits the last octet; OK takes it.
    octets[3]->setValue(1);
    dlg.OKBtnClick();
    EXPECT_EQ(dlg.para().TCPServAddr, "192.168.0.1");

    QPushButton* rewriteButton = dlg.findChild<QPushButton*>("RewriteButton");
    ASSERT_NE(rewriteButton, nullptr);
    EXPECT_EQ(rewriteButton->text(), "再書き込み設定");
    rewriteButton->click();
    EXPECT_EQ(dlg.caption(), "ＴＣＰ／ＩＰの設定(再書き込みモード)");
    EXPECT_TRUE(rewrite);
    answer = false;
    rewriteButton->click();
    EXPECT_EQ(dlg.caption(), "ＴＣＰ／ＩＰの設定");
    EXPECT_TRUE(rewrite);
    EXPECT_EQ(asked, 2);
}

// The port edits take every port number: a stored 65000 opens as 65000 and OK keeps it.
TEST(ChipTcpIpDialog, PortEditsTakeEveryPortNumber) {
    const pyx::FixedAdapterSource pc({ad("192.168.0.10", "255.255.255.0")});
    bool rewrite = false;
    pyx::TSetIPAddr1Dlg dlg(nullptr, pyx::tagTCPIPPara{65535, 0, 65000, "192.168.0.7"},
                            pyxchip::ChipSetIPAddr1Variant(rewrite, [](QWidget*) { return false; }),
                            pc);
    QSpinBox* cPort = dlg.findChild<QSpinBox*>("Ed_CPortNum");
    ASSERT_NE(cPort, nullptr);
    EXPECT_EQ(cPort->maximum(), 65535);
    EXPECT_EQ(cPort->value(), 65000);
    dlg.OKBtnClick();
    EXPECT_EQ(dlg.para().TCPServPort, 65000);
    EXPECT_EQ(dlg.para().TCPPort, 65535);
}

} // namespace

int main(int argc, char** argv) {
    // Headless always, also when the test list is read at build time.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
