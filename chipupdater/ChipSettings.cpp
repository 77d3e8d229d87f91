#include "ChipSettings.h"

#include "fs/FileWrite.h"
#include "fs/ProgramFolder.h"
#include "tcpip/PortNumber.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace pyx::chip {

namespace {

QString q(const std::string& s) {
    return QString::fromStdString(s);
}

bool isSeparator(char c) {
#ifdef _WIN32
    return c == '\\' || c == '/';
#else
    return c == '/';
#endif
}

constexpr const char* kSection = "Option";

} // namespace

std::vector<std::string> ChipSettings::LoadSettings(const std::string& path) {
    const pyx::IniFile ini = pyx::IniFile::load(path);
    std::vector<std::string> notes;
    if (!ini.readable()) notes.push_back(pyx::SettingsUnreadableText(path, ini.readError()));
    ComPort = ini.readString(kSection, "ComPort", "1");
    ComSpeed = ini.readInteger(kSection, "ComSpeed", 0);
    Parity = ini.readInteger(kSection, "Parity", 0);
    TCPPort = pyx::ReadPortSetting(ini, kSection, "TCPPort", 9004, notes);
    fTCPServer = ini.readInteger(kSection, "fTCPServer", 0);
    TCPServPort = pyx::ReadPortSetting(ini, kSection, "TCPServPort", 9004, notes);
    TCPServAddr = ini.readString(kSection, "TCPServAddr", "10.16.77.232");
    return notes;
}

pyx::SettingsSave ChipSettings::SaveSettings(const std::string& path) const {
    return pyx::UpdateSettingsFile(path, [this](pyx::IniFile& ini) {
        ini.setValue(kSection, "ComPort", ComPort);
        ini.writeInteger(kSection, "ComSpeed", ComSpeed);
        ini.writeInteger(kSection, "Parity", Parity);
        ini.writeInteger(kSection, "InterFaceType", kInterFaceType);
        ini.writeInteger(kSection, "TCPPort", TCPPort);
        ini.writeInteger(kSection, "fTCPServer", fTCPServer);
        ini.writeInteger(kSection, "TCPServPort", TCPServPort);
        ini.setValue(kSection, "TCPServAddr", TCPServAddr);
    });
}

std::string SettingsPathOf(const std::string& programPath) {
    std::size_t nameStart = 0;
    for (std::size_t i = programPath.size(); i > 0; --i)
        if (isSeparator(programPath[i - 1])) {
            nameStart = i;
            break;
        }
    const std::size_t dot = programPath.rfind('.');
    if (dot == std::string::npos || dot < nameStart) return programPath + ".ini";
    return programPath.substr(0, dot + 1) + "ini";
}

std::string WorkFolderOf(const std::string& programPath) {
    std::string dir = programPath;
    for (std::size_t i = dir.size(); i > 0; --i)
        if (isSeparator(dir[i - 1])) {
            dir.erase(i - 1);
            break;
        }
    if (dir.empty()) dir = "/"; // a program in the root folder
    const std::string sep(1, dir.find('\\') != std::string::npos ? '\\' : '/');
    const std::string dotted = sep + "." + sep;
    for (std::size_t at; (at = dir.find(dotted)) != std::string::npos;) dir.replace(at, 3, sep);
    return dir;
}

bool ProbeWritable(const std::string& folder) {
    return pyx::ProbeFolderWritable(q(folder), QStringLiteral("test.dat"));
}

std::string ChooseWorkDir(const std::string& programPath, const std::string& userDataDir) {
    const std::string dir = WorkFolderOf(programPath);
    if (!pyx::IsInstalledProgram(q(programPath)) && ProbeWritable(dir)) return dir;
    const QString fallback =
        pyx::PerUserFolder(pyx::PerUser::Data, q(userDataDir), QStringLiteral("PYXFirmUpdate"));
    return QDir::toNativeSeparators(fallback).toStdString();
}

std::string ChooseSettingsPath(const std::string& programPath, const std::string& userConfigDir) {
    const std::string beside = SettingsPathOf(programPath);
    if (pyx::KeepsFilesBeside(q(programPath))) return beside;
    const QString folder = pyx::PerUserFolder(pyx::PerUser::Config, q(userConfigDir),
                                              QStringLiteral("PYXCHIPFWUpdateLAN"));
    return QDir::toNativeSeparators(folder + QLatin1Char('/') + QFileInfo(q(beside)).fileName())
        .toStdString();
}

} // namespace pyx::chip
