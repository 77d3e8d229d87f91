// The chip updater's TCP/IP dialog as a window (offscreen): its variant's texts and controls, and
// that clicks reach the shared logic and come back on the edits.
#include "SetIPAddr1.h"

#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QClipboard>
#include <QDateTime>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "widgets/QtTranslations.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>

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
                            pyx::chip::ChipSetIPAddr1Variant(rewrite,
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
                            pyx::chip::ChipSetIPAddr1Variant(rewrite, [](QWidget*) { return false; }),
                            pc);
    QSpinBox* cPort = dlg.findChild<QSpinBox*>("Ed_CPortNum");
    ASSERT_NE(cPort, nullptr);
    EXPECT_EQ(cPort->maximum(), 65535);
    EXPECT_EQ(cPort->value(), 65000);
    dlg.OKBtnClick();
    EXPECT_EQ(dlg.para().TCPServPort, 65000);
    EXPECT_EQ(dlg.para().TCPPort, 65535);
}

bool translationsLoaded = false;

// Runs act on the first modal box that comes up while fn runs; false when none came up.
bool withModalBox(const std::function<void()>& fn, const std::function<void(QMessageBox&)>& act) {
    bool seen = false;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            seen = true;
            poll.stop();
            act(*box);
        }
    });
    poll.start();
    fn();
    poll.stop();
    return seen;
}

// An address typed in one go or pasted fills the four octet edits; "ネットワーク接続..." says
// so when there is no tool to start.
TEST(TcpIpDialogWindow, DottedAddressFillsTheOctetsAndTheNetworkButtonAnswers) {
    const pyx::FixedAdapterSource none({});
    bool rewrite = false;
    pyx::TSetIPAddr1Dlg dlg(nullptr, pyx::tagTCPIPPara{9004, 0, 9004, "10.16.77.232"},
                            pyx::chip::ChipSetIPAddr1Variant(rewrite, [](QWidget*) { return false; }),
                            none);
    dlg.show();
    QApplication::setActiveWindow(&dlg);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dlg));
    QSpinBox* octets[4];
    for (int n = 0; n < 4; ++n) octets[n] = dlg.findChild<QSpinBox*>(QString("Ed_CIP%1").arg(n + 1));
    const auto address = [&] {
        QStringList l;
        for (QSpinBox* o : octets) l << QString::number(o->value());
        return l.join('.');
    };

    // Typed: each dot moves on to the next edit.
    octets[0]->setFocus();
    octets[0]->selectAll();
    for (const QChar ch : QStringLiteral("127.0.0.9")) {
        ASSERT_NE(QApplication::focusWidget(), nullptr);
        QTest::keyClicks(QApplication::focusWidget(), QString(ch));
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(address(), "127.0.0.9");

    // Pasted into the third edit, whatever it held.
    QGuiApplication::clipboard()->setText(QStringLiteral("192.168.10.20"));
    octets[2]->setFocus();
    octets[2]->findChild<QLineEdit*>()->deselect();
    octets[2]->findChild<QLineEdit*>()->end(false);
    QTest::keySequence(octets[2], QKeySequence::Paste);
    QCoreApplication::processEvents();
    EXPECT_EQ(address(), "192.168.10.20");
    dlg.OKBtnClick();
    EXPECT_EQ(dlg.para().TCPServAddr, "192.168.10.20");

    // Something that is no address changes nothing.
    QGuiApplication::clipboard()->setText(QStringLiteral("300.1.2.3"));
    QTest::keySequence(octets[0], QKeySequence::Paste);
    QCoreApplication::processEvents();
    EXPECT_EQ(address(), "192.168.10.20");

    auto* net = dlg.findChild<QPushButton*>("BtNetwork");
    ASSERT_NE(net, nullptr);
    QString said;
    dlg.setNetworkLauncher([] { return false; });
    EXPECT_TRUE(withModalBox([&] { QTest::mouseClick(net, Qt::LeftButton); },
                             [&](QMessageBox& box) {
                                 said = box.text();
                                 box.accept();
                             }));
    EXPECT_EQ(said, QString::fromUtf8(pyx::kNoNetworkToolText));
    dlg.setNetworkLauncher([] { return true; });
    EXPECT_FALSE(withModalBox([&] { QTest::mouseClick(net, Qt::LeftButton); },
                              [](QMessageBox& box) { box.accept(); }));
}

// The buttons of the rewrite question, as the user sees them.
QStringList rewriteQuestionButtons() {
    QStringList buttons;
    EXPECT_TRUE(withModalBox([] { pyx::chip::AskRewriteQuestion(nullptr); },
                             [&](QMessageBox& box) {
                                 for (QAbstractButton* b : box.buttons()) buttons << b->text();
                                 box.button(QMessageBox::No)->click();
                             }));
    buttons.sort();
    return buttons;
}

// Qt's own buttons in the rewrite question come out in Japanese, as both programs start.
TEST(QtTranslations, RewriteQuestionHasJapaneseButtons) {
    ASSERT_TRUE(translationsLoaded) << "the build carries no Qt translation";
    const QStringList list = rewriteQuestionButtons();
    ASSERT_EQ(list.size(), 2);
    const QString buttons = list.join(' ');
    EXPECT_TRUE(buttons.contains(QStringLiteral("はい"))) << buttons.toStdString();
    EXPECT_TRUE(buttons.contains(QStringLiteral("いいえ"))) << buttons.toStdString();
}

// Both programs carry Qt's translation: a PC without one (the system's translation folder empty)
// or with an older one still gets はい/いいえ from the carried copy; a newer copy on the PC is
// used instead of it.
TEST(QtTranslations, CarriedCopyUnlessThePcHasANewerOne) {
    const QString carried = QString::fromLatin1(pyx::kCarriedQtTranslation);
    ASSERT_TRUE(QFile::exists(carried)) << "the build carries no Qt translation";
    const QDateTime now = QDateTime::currentDateTimeUtc();
    struct Case {
        const char* what;
        std::optional<QDateTime> systemCopyTime; // none: the folder is empty
        bool systemCopyUsed;
    };
    const Case cases[] = {
        {"empty system folder", std::nullopt, false},
        {"older system copy", QDateTime(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC), false},
        {"newer system copy", now.addDays(1), true},
    };
    auto& app = *QCoreApplication::instance();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir system;
        const QString copy = system.filePath(QStringLiteral("qtbase_ja.qm"));
        if (c.systemCopyTime) {
            ASSERT_TRUE(QFile::copy(carried, copy));
            QFile f(copy);
            ASSERT_TRUE(f.open(QIODevice::ReadWrite));
            ASSERT_TRUE(f.setFileTime(*c.systemCopyTime, QFileDevice::FileModificationTime));
        }
        QString from;
        ASSERT_TRUE(pyx::LoadQtTranslations(app, system.path(), &from));
        EXPECT_EQ(from, c.systemCopyUsed ? copy : carried);
        const QString buttons = rewriteQuestionButtons().join(' ');
        EXPECT_TRUE(buttons.contains(QStringLiteral("はい"))) << buttons.toStdString();
        EXPECT_TRUE(buttons.contains(QStringLiteral("いいえ"))) << buttons.toStdString();
    }
    ASSERT_TRUE(pyx::LoadQtTranslations(app)); // as the other tests expect it
}

} // namespace

int main(int argc, char** argv) {
    // Headless always, also when the test list is read at build time.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // As both programs start: Qt's own texts in Japanese.
    translationsLoaded = pyx::LoadQtTranslations(app);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
