#include "ABOUT.h"
#include "AutoRun.h"
#include "CommandLine.h"
#include "SDIMAIN.h"
#include "log/QtMessages.h"
#include "widgets/QtTranslations.h"

#include <QApplication>
#include <QFile>
#include <QTimer>

#include <cstdio>

using namespace pyx::updater;

namespace {

QByteArray resource(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool hasDisplay() {
    return !qEnvironmentVariableIsEmpty("DISPLAY") ||
           !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

// One update without dialogs; the exit code tells the outcome.
int runUnattended(TRXProgAppForm& w) {
    if (!w.FormShow()) return kExitNotFound;
    if (!w.core().engine().Ready) {
        w.core().engine().ShowStatusMessage();
        return kExitNotFound;
    }
    w.TB_WriteClick();
    return w.core().LastVerdict() == Verdict::Ok ? kExitOk : kExitNg;
}

} // namespace

int main(int argc, char** argv) {
    // --carried: what this build carries (ROM and CHIP versions and CRCs, "key: value" lines, as
    // the build checked them); pyx-fleet asks it for the versions an update brings.
    if (argc == 2 && QByteArray(argv[1]) == "--carried") {
        const QByteArray carried = resource(QStringLiteral(":/CARRIED/carried"));
        std::fwrite(carried.constData(), 1, std::size_t(carried.size()), stdout);
        return carried.isEmpty() ? kExitNotFound : kExitOk;
    }
    QStringList args;
    for (int i = 1; i < argc; ++i) args << QString::fromLocal8Bit(argv[i]);
    const CommandLine cl = parseCommandLine(args);

    // Qt's own messages stay out of an unattended run's output unless --verbose asks for them.
    pyx::InstallQtMessageFilter(!cl.autoRun || cl.verbose);
    // An unattended run answers no modal box, and neither does the chip updater it starts; that
    // one shows Qt's messages under the same rule.
    if (cl.autoRun) qputenv("PYX_UNATTENDED", "1");
    if (cl.autoRun && cl.verbose) qputenv("PYX_VERBOSE", "1");
    // Unattended without a display: the offscreen platform, unless the caller chose one. The
    // chip updater started later inherits the choice.
    if (cl.autoRun && !hasDisplay() && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");

    QApplication app(argc, argv);
    pyx::LoadQtTranslations(app); // Qt's own buttons and dialogs in Japanese where installed
    QApplication::setApplicationName(QStringLiteral("PYXFWUpdateLAN"));
    QApplication::setApplicationVersion(QStringLiteral(PYX_VERSION));

    if (cl.autoRun && !cl.error.isEmpty()) {
        std::fprintf(stderr, "PYXFWUpdateLAN: %s\n", qPrintable(cl.error));
        std::fprintf(stderr, "usage: PYXFWUpdateLAN [-boot] --auto [--addr A] [--port P] "
                             "[--verbose] [--log-file F]\n");
        return kExitNotFound;
    }

    AutoOutput out;
    if (cl.autoRun) out.open(cl.logFile); // a log file that fails is reported, and the run goes on

    Payloads payloads;
    payloads.chipUpdater = resource(QStringLiteral(":/CHIPUPDATEF/CHIPUPDATETT"));
    payloads.controlImage = resource(QStringLiteral(":/HEXDATA/HexData1")).toStdString();

    TRXProgAppForm w(cl, args, std::move(payloads));
    TAboutBox about(&w, QApplication::applicationVersion());

    if (cl.autoRun) {
        w.memo().setListener([&out](const std::string& line) { out.line(line); });
        w.setProgressListener(
            {[&out](const std::string& t) { out.title(t); }, [&out](int p) { out.gauge(p); }});
        w.chipRunner().setErrorLines([&out](const std::string& l) { out.errorLine(l); });
        if (cl.verbose) {
            w.core().window().fDispDebugInfo = 1;
            w.core().window().fDispTxInfo = 1;
            w.core().window().fDispRecInfo = 1;
            w.core().ApplyWriterSettings();
        }
    }

    QObject::connect(&w, &TRXProgAppForm::programEnds, &app, [] { QApplication::exit(0); });
    w.show();
    QTimer::singleShot(0, &w, [&] {
        if (cl.autoRun) {
            const int code = runUnattended(w);
            out.finish();
            if (cl.verbose) { // --verbose is for this run only, not a setting to keep
                w.core().window().fDispDebugInfo = 0;
                w.core().window().fDispTxInfo = 0;
                w.core().window().fDispRecInfo = 0;
            }
            if (code != kExitNotFound) w.close(); // settings saved as at every close
            if (!w.core().SettingsNotKept().empty())
                std::fprintf(stderr, "PYXFWUpdateLAN: %s\n", w.core().SettingsNotKept().c_str());
            QApplication::exit(code);
            return;
        }
        if (!w.FormShow()) QApplication::exit(0); // a cancelled dialog has closed the window
    });
    return app.exec();
}
