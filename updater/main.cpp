// PYXFWUpdateLAN. Started for a person it shows its windows, which live in a library of their
// own (WindowProgram.cpp); --auto runs one update as a console program that never loads them.
#include "AutoRun.h"
#include "CarriedPayloads.h"
#include "CommandLine.h"
#include "Unattended.h"
#include "Usage.h"
#include "log/QtMessages.h"
#include "modules/WindowModule.h"
#include "platform/StopSignals.h"

#include <QCoreApplication>
#include <QFile>
#include <QResource>
#include <QTimer>

#include <csignal>
#include <cstdio>

using namespace pyx::updater;

namespace {

QByteArray resource(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A resource stored uncompressed, read in place rather than copied (the chip updater is the
// largest thing this program holds).
QByteArray resourceInPlace(const QString& path) {
    const QResource r(path);
    if (!r.isValid() || r.compressionAlgorithm() != QResource::NoCompression) return resource(path);
    return QByteArray::fromRawData(reinterpret_cast<const char*>(r.data()), qsizetype(r.size()));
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
    // Answered in the terminal, with or without a display, before any window or run.
    switch (InfoRequested(args)) {
    case InfoRequest::Help:
        std::fputs(UpdaterUsage(), stdout);
        return kExitOk;
    case InfoRequest::Version:
        std::fputs("PYXFWUpdateLAN " PYX_VERSION "\n", stdout);
        return kExitOk;
    case InfoRequest::None:
        break;
    }
    const CommandLine cl = parseCommandLine(args);
    if (!cl.autoRun) {
        return pyx::RunWindowModule("PYXFWUpdateLAN", QStringLiteral("pyxupdaterwindows"),
                                    "pyx_updater_windows_main", argc, argv)
            .value_or(kExitNotFound);
    }

    // Qt's own messages stay out of an unattended run's output unless --verbose asks for them.
    pyx::InstallQtMessageFilter(cl.verbose);
    // An unattended run answers no modal box, and neither does the chip updater it starts; that
    // one runs without a window and shows Qt's messages under the same rule.
    qputenv("PYX_UNATTENDED", "1");
    if (cl.verbose) qputenv("PYX_VERBOSE", "1");

    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("PYXFWUpdateLAN"));
    QCoreApplication::setApplicationVersion(QStringLiteral(PYX_VERSION));

    AutoOutput out(cl.progress);
    if (!cl.error.isEmpty()) {
        std::fprintf(stderr, "PYXFWUpdateLAN: %s\n", qPrintable(cl.error));
        std::fprintf(stderr, "usage: PYXFWUpdateLAN [-boot] --auto [--addr A] [--port P] "
                             "[--verbose] [--log-file F] [--progress=text|json]\n");
        RunVerdict refused;
        refused.verdict = "refused";
        out.verdict(refused);
        return kExitNotFound;
    }
    out.open(cl.logFile); // a log file that fails is reported, and the run goes on

    Payloads payloads;
    payloads.chipUpdater = resourceInPlace(QStringLiteral(":/CHIPUPDATEF/CHIPUPDATETT"));
    payloads.controlImage = resource(QStringLiteral(":/HEXDATA/HexData1")).toStdString();
    payloads.signing = carriedSigning();

    UnattendedRun run(cl, args, out, std::move(payloads), QCoreApplication::applicationFilePath(),
                      QCoreApplication::applicationVersion().remove(QLatin1Char('.')));
    // Like the window, which refuses to close during a run, the run is not ended half-way by a
    // signal: it says so and goes on; a second one stops the write at its next block.
    if (!pyx::CallOnStopSignals(&app, {SIGINT, SIGTERM, SIGHUP},
                                [&run](int signal) { run.signalled(signal); }))
        std::fprintf(stderr, "PYXFWUpdateLAN: cannot handle SIGINT, SIGTERM and SIGHUP\n");
    QTimer::singleShot(0, &app, [&run] { QCoreApplication::exit(run.run()); });
    return app.exec();
}
