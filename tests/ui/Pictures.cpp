// Pictures of the programs for the README, taken from the real windows under a real X server
// (scripts/pictures.sh runs it under xvfb-run):
//   pyx_readme_pictures OUTDIR
// main-window-update.png  the updater's window and progress dialog in the middle of a real write
//                         to pyx-rw-sim
// tcpip-dialog.png        the updater's TCP/IP dialog
// chip-tcpip-dialog.png   the chip updater's TCP/IP dialog in its style
// chip-updater.png        the chip updater's window after writing the simulated R/W's chip
//                         (it stays open, as when started by hand)
#include "ProcessFixture.h"

#include "ChipWindow.h"
#include "chipupdater/ui/SetIPAddr1.h" // the chip updater's, not the updater's of the same name
#include "ConfirmDlg.h"
#include "FlashWriteMain.h"
#include "SDIMAIN.h"
#include "keys/DeploymentKeys.h"
#include "payloadgen/Payloads.h"
#include "UpdaterInWorld.h"
#include "platform/QtPlatform.h"
#include "widgets/QtTranslations.h"
#include "widgets/SetIPAddr1Dlg.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPixmap>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

using namespace pyx::updater;
namespace pl = pyx::payload;

namespace {

void settle() {
    for (int i = 0; i < 20; ++i) QApplication::processEvents();
}

bool save(const QPixmap& p, const QString& dir, const char* name) {
    const QString path = dir + "/" + name;
    if (p.isNull() || !p.save(path)) {
        std::fprintf(stderr, "pyx_readme_pictures: could not write %s\n", qPrintable(path));
        return false;
    }
    std::printf("%s\n", qPrintable(path));
    return true;
}

// What the screen shows of the given windows, frames included.
QPixmap screenOf(std::initializer_list<QWidget*> windows) {
    QRect area;
    for (QWidget* w : windows)
        if (w && w->isVisible()) area |= w->frameGeometry();
    QScreen* s = QGuiApplication::primaryScreen();
    return s->grabWindow(0, area.x(), area.y(), area.width(), area.height());
}

pyx::DeploymentKeys const& keys() {
    return pyx::DeploymentKeys::forChipUpdater();
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);
    pyx::LoadQtTranslations(app);
    QApplication::setApplicationVersion(QStringLiteral(PYX_VERSION));
    if (argc < 2) {
        std::fputs("usage: pyx_readme_pictures OUTDIR\n", stderr);
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(out);
    QTemporaryDir root;
    QDir().mkpath(root.path() + "/PYX");
    const QString sim = QStringLiteral(PYX_RW_SIM_PATH);
    const QString state = root.path() + "/rw-state";
    bool ok = true;

    {
        pyx::test::SimProcess rw(sim, state);
        if (!rw.ready()) {
            std::fputs("pyx_readme_pictures: pyx-rw-sim did not start\n", stderr);
            return 1;
        }

        // The TCP/IP dialog as the updater opens it, on a PC with two networks.
        {
            const pyx::FixedAdapterSource pc({{0xC0A8000Au, 0xFFFFFF00u}, {0x0A010203u, 0xFF000000u}});
            pyx::tagTCPIPPara para{9004, 0, 9004, "192.168.0.200"};
            pyx::TSetIPAddr1Dlg ip(nullptr, para, pyx::SetIPAddr1Variant::lanUpdater(), pc);
            ip.setIPModeEnabled(false);
            ip.show();
            settle();
            ok &= save(screenOf({&ip}), out, "tcpip-dialog.png");
        }

        // The updater in the middle of writing the control firmware.
        QFile chipFile(QStringLiteral(PYX_CHIP_UPDATER_PATH));
        chipFile.open(QIODevice::ReadOnly);
        Payloads p;
        p.chipUpdater = chipFile.readAll();
        p.controlImage = pl::controlFirmwareMot(pl::kNewRomVersion);
        p.signing = pyx::swarm::worldSigning(
            p.controlImage, pl::chipFirmwareHex(pl::kNewChipVersion));
        p.carried = std::string("rom_version: ") + pl::kNewRomVersion + "\nchip_version: " +
                    pl::kNewChipVersion + "\n";
        QFile ini(root.path() + "/PYX/PYXFWUpdateLAN.ini");
        if (ini.open(QIODevice::WriteOnly))
            ini.write("[Option]\r\nTCPServAddr=127.0.0.2\r\nTCPServPort=9004\r\n");
        ini.close();
        CommandLine cl;
        cl.autoRun = true; // the address comes from the settings, no dialog to answer
        TRXProgAppForm w(cl, {}, std::move(p), root.path() + "/PYX/PYXFWUpdateLAN");
        w.show();
        settle();
        // Where a window manager would put it: in the middle of the screen, as the progress
        // dialog puts itself.
        QRect frame = w.frameGeometry();
        frame.moveCenter(QGuiApplication::primaryScreen()->availableGeometry().center());
        w.move(frame.topLeft());
        settle();
        bool taken = false;
        std::string stage;
        w.setProgressListener({[&](const std::string& t) { stage = t; }, [&](int percent) {
                                   if (taken || stage != "書き込み" || percent < 45) return;
                                   taken = true;
                                   settle();
                                   ok &= save(screenOf({&w, w.confirmDialog()}), out,
                                              "main-window-update.png");
                               }});
        if (!w.FormShow() || !w.core().engine().Ready) {
            std::fputs("pyx_readme_pictures: the updater did not find pyx-rw-sim\n", stderr);
            return 1;
        }
        w.TB_WriteClick();
        ok &= taken;
        w.hide();
    }

    // The chip updater started by hand, after its write, in its own style.
    {
        pyx::test::SimProcess rw(sim, state + "-chip");
        QFile style(QStringLiteral(":/STYLE/chip.qss"));
        if (style.open(QIODevice::ReadOnly)) app.setStyleSheet(QString::fromUtf8(style.readAll()));
        {
            const pyx::FixedAdapterSource pc({{0xC0A8000Au, 0xFFFFFF00u}, {0x0A010203u, 0xFF000000u}});
            bool rewrite = false;
            pyx::TSetIPAddr1Dlg ip(nullptr, pyx::tagTCPIPPara{9004, 0, 9004, "192.168.0.200"},
                                   pyx::chip::ChipSetIPAddr1Variant(rewrite, [](QWidget*) { return false; }),
                                   pc);
            ip.StringGrid1Click(1); // the first three octets locked by the adapter's mask
            ip.show();
            settle();
            ok &= save(screenOf({&ip}), out, "chip-tcpip-dialog.png");
        }
        pyx::QtPlatform platform;
        pyx::chip::TSDIAppForm form;
        pyx::chip::ChipStartup st;
        st.programPath = (root.path() + "/PYX/PYXCHIPFWUpdateLAN").toStdString();
        st.args = {"-IP", "0", "9004", "9004", "127.0.0.2"};
        st.fileVersion = PYX_VERSION;
        st.userDataDir = (root.path() + "/data").toStdString();
        st.keys.accessCode = keys().chipAccessCode;
        st.keys.seeds = keys().unlockSeed;
        st.image = pl::chipFirmwareHex(pl::kNewChipVersion);
        pyx::swarm::worldSignChip(st);
        pyx::chip::ChipUpdaterApp chip(platform, form, form.memo(), std::move(st));
        form.setApp(&chip);
        if (!rw.ready() || !chip.start()) {
            std::fputs("pyx_readme_pictures: the chip updater did not start\n", stderr);
            return 1;
        }
        chip.AutoRun = false; // stays open after its write
        form.show();
        settle();
        chip.ExecuteButtonClick();
        settle();
        ok &= save(screenOf({&form}), out, "chip-updater.png");
        chip.CloseAllowed = true;
    }
    return ok ? 0 : 1;
}
