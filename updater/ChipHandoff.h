// Everything about the chip updater that the updater starts after writing the control firmware:
// the work folder it lives in, writing the embedded program there, choosing the file to start,
// its arguments, and starting it and waiting for it to end.
#pragma once

#include "Settings.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <string>

namespace pyx::updater {

// The executable suffix of the platform: ".exe" on Windows, none elsewhere.
QString executableSuffix();

// The folder "PYXCHIPFWUpdateLAN" beside the program when it can be written there and the program
// is not installed (ProgramFolder.h), otherwise fallbackBase + "/OSKEVA/PYXFWUpdateLAN" (the
// per-user data folder when fallbackBase is empty). Folders are created as needed; the write probe
// "test.dat" is removed again.
QString chooseWorkDir(const QString& programPath, const QString& fallbackBase = {});

// fallbackBase + "/OSKEVA/PYXFWUpdateLAN" (the per-user data folder when empty), created.
QString fallbackWorkDir(const QString& fallbackBase);

// Whether a file can be created, written, flushed and deleted in folder (a probe of a fresh name
// starting with "test.dat"; nothing already in the folder is touched).
bool folderWritable(const QString& folder);

// workDir/PYXCHIPFWUpdateLAN (with the platform's suffix).
QString extractedChipUpdaterPath(const QString& workDir);

// Writes the embedded chip updater as extractedChipUpdaterPath(workDir), whole or not at all,
// replacing an older file (or a link standing there, never followed), and makes it executable.
// False when it could not be written, with the reason in error. An empty program writes nothing.
bool extractChipUpdater(const QString& workDir, const QByteArray& program,
                        std::string* error = nullptr);

// Where the chip updater is written: the work folder chooseWorkDir() gives, or the per-user one
// when the file cannot be written there. problem says what failed and where when it could be
// written in neither (empty otherwise).
struct ChipUpdaterPlace {
    QString workDir;
    std::string problem;
};
ChipUpdaterPlace placeChipUpdater(const QString& programPath, const QString& fallbackBase,
                                  const QByteArray& program);

// The versioned file (PYXCHIPFWUpdateLAN<versionDigits>) in workDir when it is there, else the
// extracted file when it is there, else nothing; either only where it is this user's own
// regular file in a folder that nobody else can change (IsOwnFileInOwnFolder()). An extracted
// file that is there but fails that sets problem (what is not started and why).
std::optional<QString> locateChipUpdater(const QString& workDir, const QString& versionDigits,
                                         std::string* problem = nullptr);

// The chip updater's arguments: "-BOOT" when the chip did not answer, then "-IP", fTCPServer,
// TCPPort, TCPServPort and TCPServAddr.
QStringList chipUpdaterArguments(bool chipAnswered, const LinkSettings& link);

// Starts a program and returns when it has ended. Meanwhile nothing of the update goes on and no
// user input is handled; the real runner lets the windows paint.
class ChipRunner {
public:
    virtual ~ChipRunner() = default;
    // 0 once the program has ended, or an error code when it could not be started.
    virtual int runAndWait(const QString& path, const QStringList& arguments) = 0;
    // Where the percent of the chip written goes while the program runs, if it reports one.
    void setProgressSink(std::function<void(int)> sink) { progress_ = std::move(sink); }
    // What the program said at the end of its write: the chip written, the write failed, or
    // nothing (it ended before the end of a write, or is an older one that does not say).
    enum class Outcome { Unknown, Written, Failed };
    Outcome lastOutcome() const { return outcome_; }

protected:
    std::function<void(int)> progress_;
    Outcome outcome_ = Outcome::Unknown; // of the last runAndWait
};

// The real runner: a child process started directly (never through a shell), asked to report its
// progress on its standard output (ChipProgress.h), and waited for in the application's event
// loop (an application object must exist). Its exit code is read but not judged. Bringing its window to the front has no counterpart here: a window
// system that lets one program raise another's window is not something the updater relies on.
// The child holds this program's lock of the R/W with it (RWAddressLock::kOwnerVariable).
class ProcessChipRunner : public ChipRunner {
public:
    int runAndWait(const QString& path, const QStringList& arguments) override;
    // Each line the child writes to its standard error goes here as it comes; without one, the
    // child's output goes nowhere.
    void setErrorLines(std::function<void(const std::string&)> sink) {
        errorLines_ = std::move(sink);
    }

private:
    std::function<void(const std::string&)> errorLines_;
};

} // namespace pyx::updater
