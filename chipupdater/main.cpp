// PYXCHIPFWUpdateLAN: writes the firmware of the R/W's internal chip. Started by the updater with
// the R/W's address on its command line (automatic mode), or by hand (interactive mode).
#include "ChipCommandLine.h"
#include "ChipWindow.h"
#include "FlashWriteMain.h"
#include "SerialDevices.h"
#include "keys/DeploymentKeys.h"
#include "lock/RWAddressLock.h"
#include "log/QtMessages.h"
#include "platform/QtPlatform.h"
#include "widgets/QtTranslations.h"

#include <QApplication>
#include <QFile>
#include <QMessageBox>
#include <QStandardPaths>

#include <exception>

#ifndef PYX_FILE_VERSION
#define PYX_FILE_VERSION ""
#endif

namespace {

QByteArray readResource(const QString& name) {
    QFile f(name);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

int main(int argc, char** argv) {
    // Started by an unattended run, Qt's own messages would end up in its output.
    pyx::InstallQtMessageFilter(qEnvironmentVariableIsEmpty("PYX_UNATTENDED") ||
                                !qEnvironmentVariableIsEmpty("PYX_VERBOSE"));
    QApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false); // the main window's close ends the program
    pyx::LoadQtTranslations(app); // Qt's own buttons (the rewrite question's) in Japanese
    try {
        const QByteArray style = readResource(QStringLiteral(":/STYLE/chip.qss"));
        if (!style.isEmpty()) app.setStyleSheet(QString::fromUtf8(style));

        pyx::QtPlatform platform;
        pyxchip::TSDIAppForm form;

        pyxchip::ChipStartup startup;
        startup.programPath = QCoreApplication::applicationFilePath().toStdString();
        const QStringList args = QCoreApplication::arguments();
        for (qsizetype i = 1; i < args.size(); ++i) startup.args.push_back(args[i].toStdString());
        startup.fileVersion = PYX_FILE_VERSION;
        startup.userDataDir =
            QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation).toStdString();
        const pyx::DeploymentKeys& keys = pyx::DeploymentKeys::forChipUpdater();
        startup.keys.accessCode = keys.chipAccessCode;
        startup.keys.seeds = keys.unlockSeed;
        startup.image = readResource(QStringLiteral(":/FIRMDTF/FIRMDT")).toStdString();
        startup.serialDevices = pyxchip::SystemSerialDevices();
        pyx::RWAddressLock rwLock; // held until the program ends
        startup.claimRW = [&rwLock](const std::string& address) {
            return rwLock.claim(address) ? std::string() : rwLock.refusal();
        };

        pyxchip::ChipUpdaterApp chip(platform, form, form.memo(), std::move(startup));
        form.setApp(&chip);
        if (!chip.start()) return 0;
        form.show();
        app.exec();
    } catch (const std::exception& e) {
        QMessageBox::critical(nullptr, QStringLiteral("PYXCHIPFWUpdateLAN"),
                              QString::fromLocal8Bit(e.what()));
    }
    return 0;
}
