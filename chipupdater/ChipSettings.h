// The chip updater's settings file (section "Option", eight keys) and the paths it derives from
// the program's own location.
#pragma once

#include "ini/IniFile.h"

#include <string>
#include <vector>

namespace pyx::chip {

struct ChipSettings {
    std::string ComPort = "1";
    int ComSpeed = 0;
    int Parity = 0;
    int TCPPort = 9004;
    int fTCPServer = 0;
    int TCPServPort = 9004;
    std::string TCPServAddr = "10.16.77.232";

    static constexpr int kInterFaceType = 2; // TCP, written at every save, never read

    // Missing keys (or a missing file) keep the defaults above; so do values that are not
    // integers. Returns the lines for the log: a file that cannot be read, a port outside
    // 0..65535 (which keeps its default).
    std::vector<std::string> LoadSettings(const std::string& path);
    // Writes all eight keys, keeping every other byte of the file. Nothing is written when the
    // file exists and cannot be read or is read-only, or when it does not exist and cannot be
    // created; the result tells why.
    pyx::SettingsSave SaveSettings(const std::string& path) const;
};

// The program's path with the text after the last "." of its file name replaced by "ini"; a file
// name without "." gets ".ini" appended. Dots in folder names are never taken.
std::string SettingsPathOf(const std::string& programPath);
// The program's folder, without a trailing separator, with "/./" (or "\.\") folded away.
std::string WorkFolderOf(const std::string& programPath);
// Whether a file can be created, written and deleted in the folder ("test.dat" probe).
bool ProbeWritable(const std::string& folder);
// The work folder: the program's folder when writable and the program is not installed
// (ProgramFolder.h), otherwise "OSKEVA/PYXFirmUpdate" under the per-user data folder, created with
// its parents.
std::string ChooseWorkDir(const std::string& programPath, const std::string& userDataDir);
// The settings file: SettingsPathOf(programPath) when the program keeps its files beside itself
// (ProgramFolder.h), otherwise the file of that name in "OSKEVA/PYXCHIPFWUpdateLAN" under the
// per-user configuration folder (the platform's when userConfigDir is empty), created.
std::string ChooseSettingsPath(const std::string& programPath, const std::string& userConfigDir);

} // namespace pyx::chip
