// PYXFWUpdateLAN's real main window TRXProgAppForm, offscreen, against pyx-rw-sim: the user's
// paths from the TCP/IP dialog to the verdict, close requests during a run, F9 after a failed
// write, and the console menus.
#include "UiFixture.h"

#include "ConfirmDlg.h"
#include "SDIMAIN.h"
#include "payloadgen/Payloads.h"
#include "UpdaterInWorld.h"

#include <QDir>
#include <QHash>
#include <QStatusBar>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTemporaryDir>
#include <QToolButton>

#include <gtest/gtest.h>

#include <cmath>

namespace {

namespace pl = pyx::payload;
using pyx::updater::TConfirm1Dlg;
using pyx::updater::TRXProgAppForm;
using pyx::test::SimProcess;
using pyx::test::ui::OnModal;

const QString kSim = QStringLiteral(PYX_RW_SIM_PATH);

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

// The texts a label painted, each change once, in order.
class TextPaints : public QObject {
public:
    explicit TextPaints(QLabel* label) : label_(label) { label->installEventFilter(this); }
    QStringList texts;

    bool eventFilter(QObject* o, QEvent* e) override {
        if (o == label_ && e->type() == QEvent::Paint && !label_->text().isEmpty() &&
            (texts.isEmpty() || texts.back() != label_->text()))
            texts << label_->text();
        return false;
    }

private:
    QLabel* label_;
};

// WCAG relative luminance and the contrast of the text a widget shows as painted: the strongest
// pixel against the colour that covers most of it (the background).
double luminance(QRgb c) {
    auto ch = [](int v) {
        const double s = v / 255.0;
        return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * ch(qRed(c)) + 0.7152 * ch(qGreen(c)) + 0.0722 * ch(qBlue(c));
}

double textContrast(QWidget* w, const QRect& area = {}) {
    const QImage img = w->grab(area.isNull() ? w->rect() : area).toImage();
    QHash<QRgb, int> counts;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) ++counts[img.pixel(x, y) & 0xFFFFFF];
    QRgb background = 0;
    int most = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > most) most = it.value(), background = it.key();
    const double lb = luminance(background);
    double best = 1.0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        const double l = luminance(it.key());
        best = std::max(best, (std::max(l, lb) + 0.05) / (std::min(l, lb) + 0.05));
    }
    return best;
}

// Whether a chip updater started by this process is running now.
bool chipUpdaterRunning() {
    const QString me = QString::number(QCoreApplication::applicationPid());
    for (const QString& pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly)) continue;
        // pid (comm) state ppid ...; the name is cut to 15 characters.
        const QString line = QString::fromUtf8(stat.readAll());
        const int close = line.lastIndexOf(QLatin1Char(')'));
        const QStringList rest = line.mid(close + 2).split(QLatin1Char(' '));
        if (line.contains(QStringLiteral("(PYXCHIPFWUpdate")) && rest.size() > 1 &&
            rest[0] != QStringLiteral("Z") && rest[1] == me)
            return true;
    }
    return false;
}

class MainWindow : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(root.isValid());
        ASSERT_TRUE(QDir().mkpath(root.path() + "/PYX"));
    }

    std::unique_ptr<TRXProgAppForm> open(pyx::updater::CommandLine cl = {},
                                         const QStringList& args = {}) {
        QFile chip(QStringLiteral(PYX_CHIP_UPDATER_PATH));
        EXPECT_TRUE(chip.open(QIODevice::ReadOnly));
        pyx::updater::Payloads p;
        p.chipUpdater = chip.readAll();
        p.controlImage = pl::controlFirmwareMot(pl::kNewRomVersion);
        p.signing = pyx::swarm::worldSigning(
            p.controlImage, pl::chipFirmwareHex(pl::kNewChipVersion));
        p.carried = std::string("rom_version: ") + pl::kNewRomVersion + "\nchip_version: " +
                    pl::kNewChipVersion + "\n";
        auto w = std::make_unique<TRXProgAppForm>(cl, args, std::move(p),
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
            pyx::test::ui::pasteAddress(d, pyx::test::simAddr());
            QTest::mouseClick(pyx::test::ui::button(d, "OKBtn"), Qt::LeftButton);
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
        QStringList refusals; // the status bar after each refused request
    } during;
    QTimer closer;
    closer.setInterval(20);
    QObject::connect(&closer, &QTimer::timeout, [&] {
        TConfirm1Dlg* d = w->confirmDialog();
        if (!d || !d->isVisible() || d->Label1->text() != QStringLiteral("書き込み中...")) return;
        closer.stop();
        during.tried = true;
        for (int n = 0; n < 3; ++n) {
            w->statusBar()->clearMessage();
            if (n == 0) w->close();                         // the window's close box
            if (n == 1) d->close();                         // the dialog's close box
            if (n == 2) QTest::keyClick(d, Qt::Key_Escape); // Escape on the dialog
            QCoreApplication::processEvents();
            during.refusals << w->statusBar()->currentMessage();
        }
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
    // Each refusal says why, and when the window closes again.
    const QString refused = QStringLiteral("実行中は閉じられません。終了後に閉じてください");
    EXPECT_EQ(during.refusals, QStringList({refused, refused, refused}));
    EXPECT_NE(w->statusBar()->currentMessage(), refused); // the run is over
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

// What a person sees during a run and after it: every text the window and its progress dialog
// show while the control firmware is written keeps 4.5:1 against its background; the step title
// names each stage as it runs, the chip stage too (painted while the updater waits for the chip
// updater, so the window never stands still over it, with the chip updater's percent on the
// gauge) and the versions read after it; the verdict
// line stays, bold and readable, with the versions, 10 s after the run.
TEST_F(MainWindow, TextStaysReadableEachStageNamesItselfAndTheVerdictStays) {
    SimProcess sim(kSim, state());
    ASSERT_TRUE(sim.ready());
    auto w = open();
    ASSERT_TRUE(connect(*w));
    auto* title = w->findChild<QLabel*>("STTitle");
    auto* memo = w->findChild<QPlainTextEdit*>("SPTMemo");
    auto* verdict = w->findChild<QLabel*>("STVerdict");
    auto* gauge = w->findChild<QProgressBar*>("CGauge1");
    ASSERT_TRUE(title && memo && verdict && gauge);
    TextPaints titles(title);
    // While the chip updater runs, the window is asked to paint again and again; it must.
    struct ChipStagePaints : QObject {
        int asked = 0, painted = 0, percent = 0;
        bool eventFilter(QObject*, QEvent* e) override {
            if (e->type() == QEvent::Paint && chipUpdaterRunning()) ++painted;
            return false;
        }
    } chipStage;
    title->installEventFilter(&chipStage);
    QTimer asker;
    asker.setInterval(100);
    QObject::connect(&asker, &QTimer::timeout, [&] {
        if (!chipUpdaterRunning()) return;
        ++chipStage.asked;
        chipStage.percent = std::max(chipStage.percent, gauge->value());
        title->update();
    });
    asker.start();

    QMap<QString, double> contrast;
    QTimer grabber;
    grabber.setInterval(20);
    QObject::connect(&grabber, &QTimer::timeout, [&] {
        TConfirm1Dlg* d = w->confirmDialog();
        if (!d || !d->isVisible() || d->Label1->text() != QStringLiteral("書き込み中...") ||
            title->text().isEmpty())
            return;
        grabber.stop();
        contrast["step title"] = textContrast(title, title->contentsRect());
        contrast["log"] = textContrast(memo->viewport());
        contrast["dialog Label1"] = textContrast(d->Label1);
        contrast["dialog Label2"] = textContrast(d->Label2);
    });
    grabber.start();

    // The progress dialog stands over the gauge: it shows the running percent itself, under its
    // texts, as the gauge has it.
    struct {
        int samples = 0, agreed = 0;
        bool below = true, visible = true;
    } percent;
    QTimer sampler;
    sampler.setInterval(50);
    QObject::connect(&sampler, &QTimer::timeout, [&] {
        TConfirm1Dlg* d = w->confirmDialog();
        if (!d || !d->isVisible() || d->Label1->text() != QStringLiteral("書き込み中...") ||
            gauge->value() < 5)
            return;
        ++percent.samples;
        percent.agreed += d->PBPercent->value() == gauge->value();
        percent.visible &= d->PBPercent->isVisible();
        percent.below &= d->PBPercent->geometry().top() >= d->Label2->geometry().bottom();
    });
    sampler.start();

    keyOn(*w, Qt::Key_U, Qt::ControlModifier);
    ASSERT_TRUE(log(*w).contains("アップデートが正常に終了しました。")) << log(*w).toStdString();
    sampler.stop();
    EXPECT_GT(percent.samples, 0);
    EXPECT_EQ(percent.agreed, percent.samples);
    EXPECT_TRUE(percent.visible);
    EXPECT_TRUE(percent.below);

    ASSERT_EQ(contrast.size(), 4);
    for (auto it = contrast.cbegin(); it != contrast.cend(); ++it)
        EXPECT_GE(it.value(), 4.5) << it.key().toStdString();

    const QStringList stages = {"ID照合", "初期化", "書き込み", "データ照合", "バージョン確認",
                                "内蔵CHIP用ファームの書き込み", "バージョン確認"};
    EXPECT_EQ(titles.texts, stages) << titles.texts.join('|').toStdString();
    asker.stop();
    EXPECT_GT(chipStage.painted, 0) << chipStage.asked << " requests";
    EXPECT_GT(chipStage.percent, 0); // the gauge shows the chip updater's percent

    QTest::qWait(10000);
    EXPECT_TRUE(verdict->isVisible());
    EXPECT_EQ(verdict->text(), QStringLiteral("アップデート成功\nROM Version : ") +
                                   pl::kNewRomVersion + QStringLiteral("\nChip Version : ") +
                                   pl::kNewChipVersion);
    EXPECT_TRUE(verdict->font().bold());
    EXPECT_GE(textContrast(verdict), 4.5);
}

// The window at the end of a run shows the finished state, as a grab of it at 1x shows: the gauge
// keeps the last percent the run reached, the status bar says how the run ended, the verdict
// has one whole line a field, off the edge, and the log is at its end, its last line in sight.
TEST_F(MainWindow, TheEndOfARunShowsTheFinishedState) {
    const struct {
        const char* name;
        QStringList simArgs;
        QString status, lastLine;
        int fields; // lines of the verdict
    } cases[] = {
        {"OK", {}, "アップデートが正常に終了しました", "アップデートが正常に終了しました。", 3},
        {"NG at the write",
         {"--fault", "nak:program:100"},
         "アップデートに失敗しました",
         "［再書込み行う］は、TCP/IPの設定の［再書込み設定...］にある「再書き込みを行う」のチェックボックスです。",
         1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SimProcess sim(kSim, state() + c.name, c.simArgs);
        ASSERT_TRUE(sim.ready());
        auto w = open();
        ASSERT_TRUE(connect(*w));
        auto* gauge = w->findChild<QProgressBar*>("CGauge1");
        auto* verdict = w->findChild<QLabel*>("STVerdict");
        auto* memo = w->findChild<QPlainTextEdit*>("SPTMemo");
        int reached = 0;
        QObject::connect(gauge, &QProgressBar::valueChanged,
                         [&](int v) { reached = v ? v : reached; });
        // Before the run: which R/W, what it runs and what the update writes.
        auto* info = w->findChild<QLabel*>("STRWInfo");
        ASSERT_TRUE(info && info->isVisible());
        EXPECT_EQ(info->text(), "書き込み先 R/W : " + pyx::test::simAddr() + " : " + pyx::test::kSimPort +
                                    "\nROM Version : " + pl::kOldRomVersion + " → " +
                                    pl::kNewRomVersion + "\nChip Version : " +
                                    pl::kOldChipVersion + " → " + pl::kNewChipVersion);
        if (qEnvironmentVariableIsSet("PYX_GRAB_DIR"))
            w->grab().save(qEnvironmentVariable("PYX_GRAB_DIR") + "/before-" + c.name + ".png");
        pyx::test::ui::BoxAnswerer boxes;
        keyOn(*w, Qt::Key_U, Qt::ControlModifier);
        ASSERT_FALSE(w->running());
        QApplication::processEvents();
        const QImage grab = w->grab().toImage();
        if (qEnvironmentVariableIsSet("PYX_GRAB_DIR"))
            grab.save(qEnvironmentVariable("PYX_GRAB_DIR") + "/end-" + c.name + ".png");

        EXPECT_GT(reached, 0);
        EXPECT_EQ(gauge->value(), reached);
        if (std::string(c.name) == "OK") {
            EXPECT_EQ(gauge->value(), 100);
        }
        EXPECT_EQ(w->statusBar()->currentMessage(), c.status);

        ASSERT_TRUE(verdict->isVisible());
        const QStringList fields = verdict->text().split('\n');
        EXPECT_EQ(fields.size(), c.fields) << verdict->text().toStdString();
        const QFontMetrics fm(verdict->font());
        const QRect room = verdict->contentsRect();
        for (const QString& f : fields)
            EXPECT_LE(fm.horizontalAdvance(f) + verdict->indent(), room.width()) << f.toStdString();
        EXPECT_GE(room.height(), fields.size() * fm.lineSpacing());
        EXPECT_GT(verdict->indent(), 0); // off the window's edge

        QScrollBar* bar = memo->verticalScrollBar();
        EXPECT_EQ(bar->value(), bar->maximum());
        QTextBlock last = memo->document()->lastBlock();
        while (last.isValid() && last.text().isEmpty()) last = last.previous();
        ASSERT_TRUE(last.isValid());
        EXPECT_EQ(last.text(), c.lastLine);
        const QRect line = memo->cursorRect(QTextCursor(last));
        EXPECT_TRUE(memo->viewport()->rect().contains(line)) << line.y() << " in "
                                                              << memo->viewport()->height();
    }
}

// In rewrite mode the caption says so, as the chip updater's does, after the version; the
// search is skipped and the R/W is named with the mode, its versions not read.
TEST_F(MainWindow, RewriteModeIsInTheCaptionAndTheRWLines) {
    auto w = open({}, {"-boot"});
    w->keepRunLog(root.path() + "/logs"); // and the log goes to a file as well
    w->Timer1Timer();
    EXPECT_EQ(w->windowTitle(), QStringLiteral("PYX ファームウェアアップデート Ver.") +
                                    QCoreApplication::applicationVersion() +
                                    QStringLiteral("(再書き込みモード)"));
    OnModal<pyx::TSetIPAddr1Dlg> dialog([](pyx::TSetIPAddr1Dlg& d) {
        QTest::mouseClick(pyx::test::ui::button(d, "OKBtn"), Qt::LeftButton);
    });
    ASSERT_TRUE(w->FormShow());
    auto* info = w->findChild<QLabel*>("STRWInfo");
    ASSERT_TRUE(info && info->isVisible());
    EXPECT_TRUE(info->text().contains(QStringLiteral("　(再書き込みモード)\nROM Version : － → ") +
                                      pl::kNewRomVersion))
        << info->text().toStdString();
    EXPECT_TRUE(w->windowTitle().endsWith(QStringLiteral("(再書き込みモード)")));
    QFile file(w->runLog().path());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << file.fileName().toStdString();
    EXPECT_TRUE(QString::fromUtf8(file.readAll())
                    .contains(QRegularExpression(
                        R"(\d\d:\d\d:\d\d\.\d{3} 再書き込みモードで、ファームのアップデートを実行します。\n)")));
}

// A failed write leaves the tool button and Ctrl+U disabled; F9 in the log still starts a run,
// which first asks for the address again; cancelling that dialog ends the program: its event
// loop, wired as the program wires it, ends within 2 s of the last box, and no process without
// a window is left holding the R/W.
TEST_F(MainWindow, F9AfterAFailedWriteOpensTheTcpIpDialog) {
    SimProcess sim(kSim, state(), {"--fault", "drop:program:150"});
    ASSERT_TRUE(sim.ready());
    auto w = open();
    ASSERT_TRUE(connect(*w));
    {
        pyx::test::ui::BoxAnswerer boxes; // the dropped connection is reported in a box
        keyOn(*w, Qt::Key_U, Qt::ControlModifier);
        EXPECT_TRUE(log(*w).contains("書き込み   : NG"))
            << log(*w).toStdString() << boxes.texts.join('|').toStdString();
    }
    EXPECT_TRUE(log(*w).contains("アップデートに失敗しました。"));
    EXPECT_FALSE(w->findChild<QToolButton*>("TB_Write")->isEnabled());
    EXPECT_FALSE(w->writeAction()->isEnabled());
    EXPECT_TRUE(w->programAction()->isEnabled());

    QObject::connect(w.get(), &TRXProgAppForm::programEnds, qApp, [] { QApplication::exit(0); });
    OnModal<pyx::TSetIPAddr1Dlg> dialog([](pyx::TSetIPAddr1Dlg& d) {
        QTest::mouseClick(pyx::test::ui::button(d, "CancelBtn"), Qt::LeftButton);
    });
    QTimer late; // started by the last box: the program has 2 s to end
    late.setSingleShot(true);
    QObject::connect(&late, &QTimer::timeout, qApp, [] { QApplication::exit(1); });
    QString boxText;
    OnModal<QMessageBox> box([&](QMessageBox& b) {
        boxText = b.text();
        late.start(2000);
        b.button(QMessageBox::Ok)->click();
    });
    QTimer::singleShot(0, w.get(), [&] { keyOn(*w, Qt::Key_F9); });
    EXPECT_EQ(QApplication::exec(), 0) << "still running 2 s after the last box";
    late.stop();
    EXPECT_EQ(dialog.seen(), 1);
    EXPECT_EQ(boxText, QStringLiteral("R/Wモジュールが見つかりませんでした。\n\n"
                                      "R/Wの接続を確認してください。"));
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
