// The updater's settings: the writer record handed to the engine, the settings that stay on the
// main window, and the R/W link settings. Only the link settings come from the file at start;
// the others start from fixed values every time and are all written back at close.
#pragma once

#include "LinkSettings.h"
#include "ini/IniFile.h"

#include <QString>

#include <cstdint>
#include <string>
#include <vector>

namespace pyx::updater {

inline constexpr const char* kSection = "Option";

using WriterSettings = pyx::tagRS232CPara;

// The start values of the writer settings (the file's values of these keys are never used).
WriterSettings StartWriterSettings();

struct WindowSettings {
    int ResWaitTime = 1000;
    int fCpuProg = 1;
    int fDispDebugInfo = 0;
    int fDispTxInfo = 0;
    int fDispRecInfo = 0;
};

using LinkSettings = pyx::tagTCPIPPara;

// The settings file beside the program: the program path with its file extension replaced by
// "ini", or with ".ini" appended when the file name has none. A "." in a folder name never
// counts as the extension.
QString settingsPathFor(const QString& programPath);

// The settings file the program uses: settingsPathFor(programPath) when the program keeps its
// files beside itself (ProgramFolder.h), otherwise the file of the same name in
// configBase + "/OSKEVA/PYXFWUpdateLAN" (the per-user configuration folder when configBase is
// empty), whose folder is created.
QString chooseSettingsPath(const QString& programPath, const QString& configBase = {});

// The link settings as stored, each key falling back to its default (9004, 0, 9004,
// "192.168.0.1") when missing or not an integer. A port outside 0..65535 gives the default as
// well, with a line for the log in notes.
LinkSettings readLinkSettings(const IniFile& ini, std::vector<std::string>& notes);

// Writes the twenty keys in their fixed order into the file at path, keeping every other byte of
// the file. The CPU type and ROM size are always written as 5 and 11, and writer.fCPUType and
// writer.fROMSize are set to those values as well. A file that exists but cannot be read, or is
// read-only, is left as it is; the result tells why nothing was written.
SettingsSave saveSettings(const QString& path, WriterSettings& writer, const WindowSettings& window,
                          const LinkSettings& link);

} // namespace pyx::updater
