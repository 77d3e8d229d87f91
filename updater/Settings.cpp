#include "Settings.h"

#include "Frequency.h"
#include "fs/ProgramFolder.h"
#include "tcpip/PortNumber.h"

#include <QFileInfo>

namespace pyx::updater {

WriterSettings StartWriterSettings() {
    WriterSettings p;
    p.Port = 1;
    p.BaudRate = 19200;
    p.ParityBits = 0;
    p.FlowCont = 0;
    p.BpsMode = 4;
    p.BPSspeed = 115200;
    p.fCPUType = 5;
    p.fROMSize = 11;
    p.freq = 1356 / 100.0f;
    p.teibai1 = 4;
    p.teibai2 = 2;
    return p;
}

QString settingsPathFor(const QString& programPath) {
    const QFileInfo info(programPath);
    const QString name = info.fileName();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const QString folderPart = programPath.left(programPath.size() - name.size());
    if (dot < 0) return programPath + QStringLiteral(".ini");
    return folderPart + name.left(dot + 1) + QStringLiteral("ini");
}

QString chooseSettingsPath(const QString& programPath, const QString& configBase) {
    const QString beside = settingsPathFor(programPath);
    if (KeepsFilesBeside(programPath)) return beside;
    return PerUserFolder(PerUser::Config, configBase, QStringLiteral("PYXFWUpdateLAN")) +
           QLatin1Char('/') + QFileInfo(beside).fileName();
}

LinkSettings readLinkSettings(const IniFile& ini, std::vector<std::string>& notes) {
    LinkSettings link;
    link.TCPPort = ReadPortSetting(ini, kSection, "TCPPort", 9004, notes);
    link.fTCPServer = ini.readInteger(kSection, "fTCPServer", 0);
    link.TCPServPort = ReadPortSetting(ini, kSection, "TCPServPort", 9004, notes);
    link.TCPServAddr = ini.readString(kSection, "TCPServAddr", "192.168.0.1");
    return link;
}

SettingsSave saveSettings(const QString& path, WriterSettings& writer, const WindowSettings& window,
                          const LinkSettings& link) {
    writer.fCPUType = 5;
    writer.fROMSize = 11;
    return UpdateSettingsFile(path.toStdString(), [&](IniFile& ini) {
        ini.writeInteger(kSection, "Port", writer.Port);
        ini.writeInteger(kSection, "BaudRate", writer.BaudRate);
        ini.writeInteger(kSection, "ParityBits", writer.ParityBits);
        ini.writeInteger(kSection, "FlowCont", writer.FlowCont);
        ini.writeInteger(kSection, "BpsMode", writer.BpsMode);
        ini.writeInteger(kSection, "BPSspeed", writer.BPSspeed);
        ini.writeInteger(kSection, "TCPPort", link.TCPPort);
        ini.writeInteger(kSection, "fTCPServer", link.fTCPServer);
        ini.writeInteger(kSection, "TCPServPort", link.TCPServPort);
        ini.setValue(kSection, "TCPServAddr", link.TCPServAddr);
        ini.writeInteger(kSection, "fCPUType", writer.fCPUType);
        ini.writeInteger(kSection, "fROMSize", writer.fROMSize);
        ini.writeInteger(kSection, "freq", FrequencyHundredths(writer.freq));
        ini.writeInteger(kSection, "teibai1", writer.teibai1);
        ini.writeInteger(kSection, "teibai2", writer.teibai2);
        ini.writeInteger(kSection, "fCpuProg", window.fCpuProg);
        ini.writeInteger(kSection, "ResWaitTime", window.ResWaitTime);
        ini.writeInteger(kSection, "fDispDebugInfo", window.fDispDebugInfo);
        ini.writeInteger(kSection, "fDispTxInfo", window.fDispTxInfo);
        ini.writeInteger(kSection, "fDispRecInfo", window.fDispRecInfo);
    });
}

} // namespace pyx::updater
