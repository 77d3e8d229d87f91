// The unattended mode's outputs: every log line to standard output and, with a log file, appended
// there with a time stamp; the progress as one updating line on standard error when that is a
// terminal.
#pragma once

#include <QFile>
#include <QString>

#include <cstdio>
#include <string>

namespace pyx::updater {

enum ExitCode { kExitOk = 0, kExitNg = 1, kExitNotFound = 2 };

class AutoOutput {
public:
    // logFile empty = none. A file that cannot be opened for appending, or later written, is
    // reported on standard error once, at the first failure, and left alone from then on; the
    // run goes on. False when that happened here.
    bool open(const QString& logFile);
    void line(const std::string& text);
    // A line of the chip updater's standard error: to standard error and into the log file.
    void errorLine(const std::string& text);
    void title(const std::string& text);
    void gauge(int percent);
    // Ends the progress line so that later output starts on a line of its own.
    void finish();

    // "2026-12-15 02:18:57.123 " and the line, as the log file holds it.
    static std::string stamped(const std::string& text);

private:
    void drawProgress();
    // The line to stream and the log file, below the progress line if one is shown.
    void put(std::FILE* stream, const std::string& text);
    void toFile(const std::string& text);
    void fileFailed();
    QFile file_;
    bool progressShown_ = false;
    bool terminal_ = false;
    std::string title_;
    int percent_ = -1; // none reported for this title yet
};

} // namespace pyx::updater
