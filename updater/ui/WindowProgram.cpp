// PYXFWUpdateLAN with its windows: the main window, its dialogs and sounds. A library of its own
// (pyxupdaterwindows), loaded by the program only when it is started for a person.
#include "ABOUT.h"
#include "CarriedPayloads.h"
#include "CommandLine.h"
#include "RunLog.h"
#include "SDIMAIN.h"
#include "log/QtMessages.h"
#include "widgets/QtTranslations.h"

#include <QApplication>
#include <QFile>
#include <QTimer>

using namespace pyx::updater;

namespace {
QByteArray resource(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
} // namespace

extern "C" Q_DECL_EXPORT int pyx_updater_windows_main(int argc, char** argv) {
    QStringList args;
    for (int i = 1; i < argc; ++i) args << QString::fromLocal8Bit(argv[i]);
    const CommandLine cl = parseCommandLine(args);

    pyx::InstallQtMessageFilter(true);
    QApplication app(argc, argv);
    pyx::LoadQtTranslations(app); // Qt's own buttons and dialogs in Japanese where installed
    QApplication::setApplicationName(QStringLiteral("PYXFWUpdateLAN"));
    QApplication::setApplicationVersion(QStringLiteral(PYX_VERSION));

    // The payloads are the program's own resources.
    Payloads payloads;
    payloads.chipUpdater = resource(QStringLiteral(":/CHIPUPDATEF/CHIPUPDATETT"));
    payloads.controlImage = resource(QStringLiteral(":/HEXDATA/HexData1")).toStdString();
    payloads.signing = carriedSigning();
    payloads.carried = resource(QStringLiteral(":/CARRIED/carried")).toStdString();

    TRXProgAppForm w(cl, args, std::move(payloads));
    w.keepRunLog(RunLogFile::folderFor()); // each start's log, in the per-user data folder
    TAboutBox about(&w, QApplication::applicationVersion());

    QObject::connect(&w, &TRXProgAppForm::programEnds, &app, [] { QApplication::exit(0); });
    w.show();
    QTimer::singleShot(0, &w, [&] {
        if (!w.FormShow()) QApplication::exit(0); // a cancelled dialog has closed the window
    });
    return app.exec();
}
