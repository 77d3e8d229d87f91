#include "ChipSettings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

namespace pyxchip {

namespace {

QString q(const std::string& s) {
    return QString::fromStdString(s);
}

int readInt(const QSettings& s, const char* key, int def) {
    bool ok = false;
    const int v = s.value(QString::fromLatin1(key)).toString().trimmed().toInt(&ok);
    return ok ? v : def;
}

std::string readText(const QSettings& s, const char* key, const std::string& def) {
    const QVariant v = s.value(QString::fromLatin1(key));
    return v.isValid() ? v.toString().toStdString() : def;
}

bool isSeparator(char c) {
#ifdef _WIN32
    return c == '\\' || c == '/';
#else
    return c == '/';
#endif
}

} // namespace

void ChipSettings::LoadSettings(const std::string& path) {
    QSettings s(q(path), QSettings::IniFormat);
    s.beginGroup(QStringLiteral("Option"));
    ComPort = readText(s, "ComPort", "1");
    ComSpeed = readInt(s, "ComSpeed", 0);
    Parity = readInt(s, "Parity", 0);
    TCPPort = readInt(s, "TCPPort", 9004);
    fTCPServer = readInt(s, "fTCPServer", 0);
    TCPServPort = readInt(s, "TCPServPort", 9004);
    TCPServAddr = readText(s, "TCPServAddr", "10.16.77.232");
}

bool ChipSettings::SaveSettings(const std::string& path) const {
    const QFileInfo info(q(path));
    if (info.exists()) {
        if (!info.isWritable()) return false;
    } else {
        QFile probe(q(path));
        if (!probe.open(QIODevice::WriteOnly | QIODevice::Text)) return false;
        probe.close();
    }
    QSettings s(q(path), QSettings::IniFormat);
    s.beginGroup(QStringLiteral("Option"));
    s.setValue(QStringLiteral("ComPort"), q(ComPort));
    s.setValue(QStringLiteral("ComSpeed"), ComSpeed);
    s.setValue(QStringLiteral("Parity"), Parity);
    s.setValue(QStringLiteral("InterFaceType"), kInterFaceType);
    s.setValue(QStringLiteral("TCPPort"), TCPPort);
    s.setValue(QStringLiteral("fTCPServer"), fTCPServer);
    s.setValue(QStringLiteral("TCPServPort"), TCPServPort);
    s.setValue(QStringLiteral("TCPServAddr"), q(TCPServAddr));
    s.endGroup();
    s.sync();
    return s.status() == QSettings::NoError;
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
    QFile f(QDir(q(folder)).filePath(QStringLiteral("test.dat")));
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) && !f.open(QIODevice::ReadWrite))
        return false;
    const char probe[4] = {'P', 'Y', 'X', 0};
    const bool written = f.write(probe, 4) == 4;
    f.close();
    const bool removed = f.remove();
    return written && removed;
}

std::string ChooseWorkDir(const std::string& programPath, const std::string& userDataDir) {
    const std::string dir = WorkFolderOf(programPath);
    if (ProbeWritable(dir)) return dir;
    const QString fallback = QDir(q(userDataDir)).filePath(QStringLiteral("OSKEVA/PYXFirmUpdate"));
    QDir().mkpath(fallback);
    return QDir::toNativeSeparators(fallback).toStdString();
}

} // namespace pyxchip
