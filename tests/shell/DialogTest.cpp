#include "ConfigModel.h"
#include "ConfirmDlg.h"
#include "Guage1.h"
#include "SetIPAddr1.h"
#include "widgets/SetIPAddr1Dlg.h"

#include <QApplication>
#include <QLabel>

#include <memory>

#include <gtest/gtest.h>

namespace {

using namespace pyx::updater;

TEST(ConfigDialog, ShowsTheSettingsAndAppliesOk) {
    WriterSettings writer = StartWriterSettings();
    WindowSettings window;
    ConfigValues v = FillConfig(writer, window);
    EXPECT_EQ(v.RGProgSpeed, 4);
    EXPECT_EQ(v.CBSelCPU, 2);
    EXPECT_EQ(v.CBRomSize, 11);
    EXPECT_FLOAT_EQ(float(v.EdFreq), 13.56f);

    struct Case {
        int cpuIndex;
        int romIndex;
        int cpuType;
    } cases[] = {{0, 11, 6}, {1, -1, 7}, {2, 3, 5}, {-1, 18, 5}};
    for (const auto& c : cases) {
        ConfigValues edit = v;
        edit.CBSelCPU = c.cpuIndex;
        edit.CBRomSize = c.romIndex;
        edit.EdResTime = 500;
        edit.EdTeibai1 = 8.9;
        edit.EdSpeed = 57600.7;
        edit.CBDispDebugInfo = true;
        edit.RGProgSpeed = 3;
        ApplyConfig(edit, writer, window);
        EXPECT_EQ(writer.fCPUType, c.cpuType);
        EXPECT_EQ(writer.fROMSize, c.romIndex);
        EXPECT_EQ(window.ResWaitTime, 1000); // whatever the edit shows
        EXPECT_EQ(writer.teibai1, 8);
        EXPECT_EQ(writer.BPSspeed, 57600);
        EXPECT_EQ(writer.BpsMode, 3);
        EXPECT_EQ(window.fDispDebugInfo, 1);
        EXPECT_EQ(FillConfig(writer, window).CBSelCPU, c.cpuIndex < 0 ? 2 : c.cpuIndex);
    }
    EXPECT_EQ(RomSizeIndex("1.5M"), 17);
    EXPECT_EQ(RomSizeIndex("257K"), -1);
}

// The rewrite button: TConfErrDlg's answer sets the mode and the caption; cancel changes nothing.
TEST(RewriteSetting, ConfirmedChoiceSetsModeAndCaption) {
    int argc = 1;
    char arg0[] = "test";
    char* argv[] = {arg0};
    QApplication app(argc, argv);

    const pyx::FixedAdapterSource none({});
    pyx::TSetIPAddr1Dlg dlg(nullptr, pyx::tagTCPIPPara{}, pyx::SetIPAddr1Variant::lanUpdater(),
                            none);
    struct Case {
        int before;
        std::optional<bool> answer;
        int after;
        QString caption;
    } cases[] = {
        {0, true, 1, "ＰＣ側のＴＣＰ／ＩＰの設定（再書込みモード）"},
        {1, false, 0, "ＰＣ側のＴＣＰ／ＩＰの設定"}, // even when the command line set it
        {1, std::nullopt, 1, "unchanged"},
    };
    for (const auto& c : cases) {
        dlg.setCaption("unchanged");
        int mode = c.before;
        bool askedTicked = false;
        MnBtErrClick(dlg, mode, [&](QWidget*, bool ticked) {
            askedTicked = ticked;
            return c.answer;
        });
        EXPECT_EQ(askedTicked, c.before != 0);
        EXPECT_EQ(mode, c.after);
        EXPECT_EQ(dlg.caption(), c.caption);
    }
}

} // namespace

namespace {

// TConfirm1Dlg in its 313 x 190 client area: every stage text at the running size and the
// verdicts at the verdict size are shown whole, with either guidance line under them; while its
// guard says no, neither the close box nor Escape closes it.
// The widgets' application, made here when the test program has none yet.
std::unique_ptr<QApplication> applicationIfNone() {
    static int argc = 1;
    static char arg0[] = "test";
    static char* argv[] = {arg0};
    if (QCoreApplication::instance()) return nullptr;
    return std::make_unique<QApplication>(argc, argv);
}

TEST(ConfirmDialog, TextsAreWholeAndCloseRequestsWaitForTheGuard) {
    const auto own = applicationIfNone();

    pyx::updater::TConfirm1Dlg dlg(nullptr);
    dlg.show();
    const char* const running[] = {"書き込み開始...", "書込設定中...", "ID照合中...", "初期化中...",
                                   "書き込み中...",   "データ照合中...", "バージョン確認中..."};
    const char* const guidance[] = {"書き込み中は、電源を切らないでください",
                                    "アップデートが正常に終了しました",
                                    "アップデートに失敗しました"};
    for (const char* g : guidance) {
        dlg.setLabel2Text(QString::fromUtf8(g));
        dlg.setLabel1Points(18);
        for (const char* t : running) {
            dlg.setLabel1Text(QString::fromUtf8(t));
            EXPECT_TRUE(pyx::updater::TConfirm1Dlg::TextFits(*dlg.Label1)) << t;
            EXPECT_TRUE(pyx::updater::TConfirm1Dlg::TextFits(*dlg.Label2)) << g;
        }
        dlg.setLabel1Points(72);
        for (const char* t : {"OK", "NG"}) {
            dlg.setLabel1Text(QString::fromUtf8(t));
            EXPECT_TRUE(pyx::updater::TConfirm1Dlg::TextFits(*dlg.Label1)) << t;
            EXPECT_GT(dlg.Label1->font().pointSize(), 18) << t; // still the large verdict
        }
        // A stage text given the verdict size is made to fit rather than cut.
        dlg.setLabel1Text(QString::fromUtf8("データ照合中..."));
        EXPECT_TRUE(pyx::updater::TConfirm1Dlg::TextFits(*dlg.Label1));
    }

    bool allowed = false;
    dlg.setCloseGuard([&] { return allowed; });
    dlg.close();
    dlg.reject(); // what Escape does
    EXPECT_TRUE(dlg.isVisible());
    allowed = true;
    dlg.close();
    EXPECT_FALSE(dlg.isVisible());
}

// The wait dialog of the R/W search: under its given text, which of the two tries runs and the
// time that try can still take, whole in the dialog's fixed size.
TEST(WaitDialog, TheSearchSaysWhichTryRunsAndItsTimeLeft) {
    const auto own = applicationIfNone();

    pyx::updater::WaitDialogAdapter adapter(nullptr);
    pyx::updater::TGuage1Dlg* dlg = nullptr; // the adapter's own
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<pyx::updater::TGuage1Dlg*>(w)) dlg = d;
    ASSERT_TRUE(dlg);
    adapter.prepare("しばらくお待ちください", "------- Check PYX R/W ----------");
    adapter.show();
    EXPECT_FALSE(dlg->STAttempt->isVisible()); // until the search says which try runs
    adapter.searchAttempt(2, 2, 22000);
    QCoreApplication::processEvents();
    EXPECT_TRUE(dlg->STAttempt->isVisible());
    EXPECT_EQ(dlg->STAttempt->text(),
              QStringLiteral("R/Wを探しています　2回中2回目　残り最大 22 秒"));
    EXPECT_EQ(dlg->Label1->text(), QStringLiteral("------- Check PYX R/W ----------"));
    EXPECT_TRUE(pyx::updater::TConfirm1Dlg::TextFits(*dlg->STAttempt));
    EXPECT_TRUE(pyx::updater::TConfirm1Dlg::TextFits(*dlg->Label1));
    if (qEnvironmentVariableIsSet("PYX_GRAB_DIR"))
        dlg->grab().save(qEnvironmentVariable("PYX_GRAB_DIR") + "/wait-dialog.png");
}

} // namespace
