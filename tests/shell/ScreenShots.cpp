// Writes pictures of the updater's windows and dialogs into a folder, for a look by eye:
//   pyx_shell_screens OUTDIR      (run under a display, e.g. xvfb-run)
#include "ABOUT.h"
#include "ConfErr1.h"
#include "Config1.h"
#include "ConfirmDlg.h"
#include "Guage1.h"
#include "SDIMAIN.h"
#include "widgets/SetIPAddr1Dlg.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

using namespace pyx::updater;

namespace {
void save(QWidget& w, const QString& dir, const QString& name) {
    w.show();
    for (int i = 0; i < 20; ++i) QApplication::processEvents();
    w.grab().save(dir + "/" + name + ".png");
}
} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationVersion(QStringLiteral("1.1.0.0"));
    const QString dir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");

    CommandLine cl;
    cl.console = true;
    TRXProgAppForm w(cl, {}, Payloads{});
    for (const char* l : {"ROM Version : V2.31R097", "Find PYX R/W ", "CHIP Version : V2.31C097",
                          "", "書込設定   : OK", "ID照合     : OK", "初期化     : OK"})
        w.core().Log(l, true);
    w.setTitle("書き込み");
    w.setGauge(42);
    w.setStatusText("ソケット処理中...");
    save(w, dir, "main-window");

    w.openConfirm();
    w.setConfirmLabel2("書き込み中は、電源を切らないでください");
    w.setConfirmLabel1("書き込み中...");
    save(*w.confirmDialog(), dir, "confirm-running");
    w.setConfirmVerdictSize();
    w.setConfirmLabel1Colour(VerdictColour::Red);
    w.setConfirmLabel1("NG");
    w.setConfirmLabel2("アップデートに失敗しました");
    save(*w.confirmDialog(), dir, "confirm-ng");
    w.finishConfirm();

    TGuage1Dlg wait(&w);
    wait.Button1->hide();
    wait.Panel2->hide();
    wait.setWindowTitle("しばらくお待ちください");
    wait.Label1->setText("------- Check PYX R/W ----------");
    save(wait, dir, "wait");

    TConfigDlg config(&w);
    config.setValues(FillConfig(w.core().writer(), w.core().window()));
    save(config, dir, "config");

    TConfErrDlg err(&w);
    save(err, dir, "conferr");

    const pyx::FixedAdapterSource adapters(
        {{0xC0A8000Au, 0xFFFFFF00u}, {0x0A010203u, 0xFF000000u}});
    pyx::tagTCPIPPara para{9004, 0, 9004, "10.16.77.170"};
    pyx::TSetIPAddr1Dlg ip(&w, para, pyx::SetIPAddr1Variant::lanUpdater(), adapters);
    ip.setIPModeEnabled(false);
    save(ip, dir, "tcpip");

    TAboutBox about(&w, "1.1.0.0");
    save(about, dir, "about");
    return 0;
}
