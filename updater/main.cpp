#include "ABOUT.h"
#include "AutoRun.h"
#include "CommandLine.h"
#include "SDIMAIN.h"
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
    QStringList args;
    for (int i = 1; i < argc; ++i) args << QString::fromLocal8Bit(argv[i]);
    const CommandLine cl = parseCommandLine(args);

    // An unattended run answers no modal box, and neither does the chip updater it starts.
    if (cl.autoRun) qputenv("PYX_UNATTENDED", "1");
    // Unattended without a display: the offscreen platform, unless the caller chose one. The
    // chip updater started later inherits the choice.
    if (cl.autoRun && !hasDisplay() && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        // The offscreen platform says so for every raise and resize; nobody is looking.
        qInstallMessageHandler([](QtMsgType type, const QMessageLogContext& ctx, const QString& m) {
            if (m.startsWith(QStringLiteral("This plugin does not support"))) return;
            std::fputs(qPrintable(qFormatLogMessage(type, ctx, m) + QLatin1Char('\n')), stderr);
        });
    }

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
    if (cl.autoRun && !out.open(cl.logFile)) {
        std::fprintf(stderr, "PYXFWUpdateLAN: cannot append to %s\n", qPrintable(cl.logFile));
        return kExitNotFound;
    }

    Payloads payloads;
    payloads.chipUpdater = resource(QStringLiteral(":/CHIPUPDATEF/CHIPUPDATETT"));
    payloads.controlImage = resource(QStringLiteral(":/HEXDATA/HexData1")).toStdString();

    TRXProgAppForm w(cl, args, std::move(payloads));
    TAboutBox about(&w, QApplication::applicationVersion());

    if (cl.autoRun) {
        w.memo().setListener([&out](const std::string& line) { out.line(line); });
        w.setProgressListener(
            {[&out](const std::string& t) { out.title(t); }, [&out](int p) { out.gauge(p); }});
        if (cl.verbose) {
            w.core().window().fDispDebugInfo = 1;
            w.core().window().fDispTxInfo = 1;
            w.core().window().fDispRecInfo = 1;
            w.core().ApplyWriterSettings();
        }
    }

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
            QApplication::exit(code);
            return;
        }
        if (!w.FormShow()) QApplication::exit(0); // a cancelled dialog has closed the window
    });
    return app.exec();
}
