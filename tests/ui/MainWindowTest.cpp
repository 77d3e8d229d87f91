// PYXFWUpdateLAN's real main window TRXProgAppForm, offscreen, against pyx-rw-sim: the user's
// paths from the TCP/IP dialog to the verdict, close requests during a run, F9 after a failed
// write, and the console menus.
#include "UiFixture.h"

#include "ConfirmDlg.h"
#include "SDIMAIN.h"
#include "payloadgen/Payloads.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

namespace pl = pyx::payload;
using pyx::updater::TConfirm1Dlg;
using pyx::updater::TRXProgAppForm;
using pyxtest::SimProcess;
using uitest::OnModal;

const QString kSim = QStringLiteral(PYX_RW_SIM);

// Every paint of the progress dialog's labels: what they showed, at which size, and whether the
// text was whole.
class LabelPaints : public QObject {
public:
    struct Paint {
        QString name, text;
        int points;
        bool fits;
    };
    LabelPaints() { qApp->installEventFilter(this); }
    ~LabelPaints() override { qApp->removeEventFilter(this); }
    std::vector<Paint> paints;

    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() != QEvent::Paint) return false;
        auto* l = qobject_cast<QLabel*>(o);
        if (!l || !qobject_cast<TConfirm1Dlg*>(l->window())) return false;
        paints.push_back({l->objectName(), l->text(), l->font().pointSize(),
                          TConfirm1Dlg::TextFits(*l)});
        return false;
    }
};

class MainWindow : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(root.isValid());
        ASSERT_TRUE(QDir().mkpath(root.path() + "/PYX"));
    }

    std::unique_ptr<TRXProgAppForm> open(pyx::updater::CommandLine cl = {}) {
        QFile chip(QStringLiteral(PYX_CHIP_UPDATER));
        EXPECT_TRUE(chip.open(QIODevice::ReadOnly));
        pyx::updater::Payloads p;
        p.chipUpdater = chip.readAll();
        p.controlImage = pl::controlFirmwareMot(pl::kNewRomVersion);
        auto w = std::make_unique<TRXProgAppForm>(cl, QStringList{}, std::move(p),
                                                  root.path() + "/PYX/PYXFWUpdateLAN");
        w->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(w.get()));
        return w;
    }

    // First show: the TCP/IP dialog comes up; the user pastes the simulator's address and
    // presses "接続". Closing the window meanwhile changes nothing: the search is under way.
    bool connect(TRXProgAppForm& w) {
        OnModal<pyx::TSetIPAddr1Dlg> dialog([&w](pyx::TSetIPAddr1Dlg& d) {
            EXPECT_FALSE(w.close());
            EXPECT_TRUE(w.isVisible());
            uitest::pasteAddress(d, pyxtest::kSimAddr);
            QTest::mouseClick(uitest::button(d, "OKBtn"), Qt::LeftButton);
        });
        const bool found = w.FormShow();
        EXPECT_EQ(dialog.seen(), 1);
        return found;
    }

    static QString log(TRXProgAppForm& w) {
        return w.findChild<QPlainTextEdit*>()->toPlainText();
    }
    static void keyOn(TRXProgAppForm& w, int key, Qt::KeyboardModifiers mods = {}) {
        w.activateWindow();
        QApplication::setActiveWindow(&w);
        QTest::keyClick(&w, Qt::Key(key), mods);
    }

    QMap<QString, QString> inspect() const { return SimProcess::inspect(kSim, state()); }
    QString state() const { return root.path() + "/rw-state"; }
    QTemporaryDir root;
};

// Start, TCP/IP dialog, connect, Ctrl+U: the run shows its progress dialog; the close box of the
// window and of the dialog, and Escape on the dialog, change nothing while it runs; the verdict
// comes in the log, and the R/W holds the new firmware. The dialog's labels show the running
// stage, whole, whenever they are painted.
TEST_F(MainWindow, UpdateByKeyboardIgnoresCloseRequestsWhileItRuns) {
    SimProcess sim(kSim, state());
    ASSERT_TRUE(sim.ready());
    auto w = open();
    ASSERT_TRUE(connect(*w));
    EXPECT_TRUE(log(*w).contains("ROM Version : " + QString(pl::kOldRomVersion)));

    struct {
        bool tried = false, mainClosed = true, dialogClosed = true, running = false;
    } during;
    QTimer closer;
    closer.setInterval(20);
    QObject::connect(&closer, &QTimer::timeout, [&] {
        TConfirm1Dlg* d = w->confirmDialog();
        if (!d || !d->isVisible() || d->Label1->text() != QStringLiteral("書き込み中...")) return;
        closer.stop();
        during.tried = true;
        w->close();                            // the window's close box
        d->close();                            // the dialog's close box
        QTest::keyClick(d, Qt::Key_Escape);    // Escape on the dialog
        QCoreApplication::processEvents();
        during.mainClosed = !w->isVisible();
        during.dialogClosed = !d->isVisible();
        during.running = w->running();
    });
    closer.start();
    LabelPaints paints;

    keyOn(*w, Qt::Key_U, Qt::ControlModifier);

    ASSERT_TRUE(during.tried) << log(*w).toStdString();
    EXPECT_FALSE(during.mainClosed);
    EXPECT_FALSE(during.dialogClosed);
    EXPECT_TRUE(during.running);
    EXPECT_TRUE(w->isVisible());
    EXPECT_FALSE(w->running());
    EXPECT_TRUE(log(*w).contains("アップデートが正常に終了しました。")) << log(*w).toStdString();
    const auto after = inspect();
    EXPECT_EQ(after["rom_version"], pl::kNewRomVersion);
    EXPECT_EQ(after["chip_version"], pl::kNewChipVersion);
    EXPECT_EQ(after["chip_intact"], "yes");

    // Whenever the dialog painted its labels, their texts were whole, and the verdict size
    // only ever carried the verdict.
    QStringList label1;
    for (const auto& p : paints.paints) {
        EXPECT_TRUE(p.fits) << p.name.toStdString() << " " << p.text.toStdString() << " at "
                            << p.points;
        if (p.name == "Label1" && p.points > 18) {
            EXPECT_TRUE(p.text == "OK" || p.text == "NG") << p.text.toStdString();
        }
        if (p.name == "Label1" && (label1.isEmpty() || label1.back() != p.text)) label1 << p.text;
    }
    EXPECT_TRUE(label1.contains(QStringLiteral("書き込み中..."))) << label1.join('|').toStdString();

    // Outside a run the window closes as before.
    EXPECT_TRUE(w->close());
    EXPECT_FALSE(w->isVisible());
}

// A failed write leaves the tool button and Ctrl+U disabled; F9 in the log still starts a run,
// which first asks for the address again; cancelling that dialog ends the program.
TEST_F(MainWindow, F9AfterAFailedWriteOpensTheTcpIpDialog) {
    SimProcess sim(kSim, state(), {"--fault", "drop:program:150"});
    ASSERT_TRUE(sim.ready());
    auto w = open();
    ASSERT_TRUE(connect(*w));
    uitest::BoxAnswerer boxes; // the dropped connection is reported in a box
    keyOn(*w, Qt::Key_U, Qt::ControlModifier);
    EXPECT_TRUE(log(*w).contains("書き込み   : NG")) << log(*w).toStdString()
                                                   << boxes.texts.join('|').toStdString();
    EXPECT_TRUE(log(*w).contains("アップデートに失敗しました。"));
    EXPECT_FALSE(w->findChild<QToolButton*>("TB_Write")->isEnabled());
    EXPECT_FALSE(w->writeAction()->isEnabled());
    EXPECT_TRUE(w->programAction()->isEnabled());

    OnModal<pyx::TSetIPAddr1Dlg> dialog([](pyx::TSetIPAddr1Dlg& d) {
        QTest::mouseClick(uitest::button(d, "CancelBtn"), Qt::LeftButton);
    });
    keyOn(*w, Qt::Key_F9);
    EXPECT_EQ(dialog.seen(), 1);
    EXPECT_TRUE(w->closeRequested());
    EXPECT_FALSE(w->isVisible()); // the program's own close request is carried out mid-command
}

// --console shows the two command menus; their items run through the menu bar by mouse.
TEST_F(MainWindow, ConsoleMenusRunTheirCommands) {
    SimProcess sim(kSim, state());
    ASSERT_TRUE(sim.ready());
    pyx::updater::CommandLine cl;
    cl.console = true;
    auto w = open(cl);
    ASSERT_TRUE(connect(*w));

    QMenuBar* bar = w->menuBar();
    QMenu* config = nullptr;
    bool commandsShown = false;
    for (QAction* a : bar->actions()) {
        if (a->text() == QStringLiteral("コマンド")) commandsShown = a->isVisible();
        if (a->text() == QStringLiteral("設定") && a->isVisible()) config = a->menu();
    }
    EXPECT_TRUE(commandsShown);
    ASSERT_NE(config, nullptr);

    const auto choose = [&](const QString& caption) {
        QTest::mouseClick(bar, Qt::LeftButton, {},
                          bar->actionGeometry(config->menuAction()).center());
        ASSERT_TRUE(QTest::qWaitFor([&] { return config->isVisible(); }, 5000));
        for (QAction* a : config->actions())
            if (a->text() == caption)
                QTest::mouseClick(config, Qt::LeftButton, {}, config->actionGeometry(a).center());
        EXPECT_TRUE(QTest::qWaitFor([&] { return !config->isVisible(); }, 5000));
    };
    choose(QStringLiteral("Romバージョン取得"));
    const QString rom = "ROM Version : " + QString(pl::kOldRomVersion);
    EXPECT_EQ(log(*w).count(rom), 2) << log(*w).toStdString(); // at start-up, and now
    choose(QStringLiteral("Bootモードへ"));
    EXPECT_TRUE(log(*w).contains("SetProgMode :  : OK")) << log(*w).toStdString();
}

} // namespace
