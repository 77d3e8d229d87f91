#include "ChipProgram.h"

#include "ChipCommandLine.h"
#include "SerialDevices.h"
#include "fs/UserFolders.h"
#include "keys/DeploymentKeys.h"
#include "log/ChipProgress.h"

#include <QCoreApplication>
#include <QFile>

#include <algorithm>
#include <cstdio>

namespace pyx::chip {

ChipStartup ProgramStartup(pyx::RWAddressLock& lock, const std::string& fileVersion) {
    ChipStartup startup;
    startup.programPath = QCoreApplication::applicationFilePath().toStdString();
    const QStringList args = QCoreApplication::arguments();
    for (qsizetype i = 1; i < args.size(); ++i) startup.args.push_back(args[i].toStdString());
    startup.fileVersion = fileVersion;
    startup.userDataDir = pyx::SystemPerUserRoot(pyx::PerUser::Data).toStdString();
    const pyx::DeploymentKeys& keys = pyx::DeploymentKeys::forChipUpdater();
    startup.keys.accessCode = keys.chipAccessCode;
    startup.keys.seeds = keys.unlockSeed;
    QFile image(QStringLiteral(":/FIRMDTF/FIRMDT"));
    if (image.open(QIODevice::ReadOnly)) startup.image = image.readAll().toStdString();
    const auto text = [](const char* path) {
        QFile f(QString::fromLatin1(path));
        return f.open(QIODevice::ReadOnly) ? f.readAll().toStdString() : std::string();
    };
    startup.manifest = text(":/CARRIED/manifest");
    startup.signature = text(":/CARRIED/signature");
    startup.trustedKeys = text(":/CARRIED/keys");
    startup.serialDevices = SystemSerialDevices();
    startup.claimRW = [&lock](const std::string& address) {
        return lock.claim(address) ? std::string() : lock.refusal();
    };
    if (qEnvironmentVariableIsSet(pyx::kChipProgressVariable))
        startup.writeEnded = [](bool written) {
            std::fprintf(stdout, "%s\n", pyx::ChipOutcomeLine(written).c_str());
            std::fflush(stdout);
        };
    return startup;
}

ChipPercent::ChipPercent() : report_(qEnvironmentVariableIsSet(pyx::kChipProgressVariable)) {}

void ChipPercent::setPosition(int position) {
    if (!report_ || max_ <= 0) return;
    const int percent = int(qint64(std::clamp(position, 0, max_)) * 100 / max_);
    if (percent == reported_) return;
    reported_ = percent;
    std::fprintf(stdout, "%s\n", pyx::ChipProgressLine(percent).c_str());
    std::fflush(stdout);
}

ConsoleMemo::ConsoleMemo() : echo_(qEnvironmentVariableIsSet("PYX_ECHO_LOG")) {}

void ConsoleMemo::appendLine(const std::string& line) {
    ++lines_;
    if (!echo_) return;
    std::string shown = line;
    while (!shown.empty() && shown.back() == '\r') shown.pop_back();
    std::fprintf(stdout, "%s\n", shown.c_str());
    std::fflush(stdout);
}

void ConsoleChipUi::closeWindow() {
    if (app_ && app_->RefuseClose()) return;
    QCoreApplication::quit();
}

void ConsoleChipUi::showSumError(const std::string& text) {
    std::fprintf(stderr, "PYXCHIPFWUpdateLAN: %s\n", text.c_str());
}

void ConsoleChipUi::showStartError(const std::string& text) {
    std::fprintf(stderr, "PYXCHIPFWUpdateLAN: %s\n", text.c_str());
}

void ConsoleChipUi::settingsNote(const std::string& text) {
    // The log has it; the caller of an unattended run reads standard error only.
    std::fprintf(stderr, "PYXCHIPFWUpdateLAN: %s\n", text.c_str());
}

} // namespace pyx::chip
