// The unattended mode's outputs: every log line to standard output and, with a log file, appended
// there with a time stamp; the progress as one updating line on standard error when that is a
// terminal.
#pragma once

#include <QFile>
#include <QString>

#include <string>

namespace pyx::updater {

enum ExitCode { kExitOk = 0, kExitNg = 1, kExitNotFound = 2 };

class AutoOutput {
public:
    // logFile empty = none. False from open() when the file cannot be opened for appending.
    bool open(const QString& logFile);
    void line(const std::string& text);
    void title(const std::string& text);
    void gauge(int percent);
    // Ends the progress line so that later output starts on a line of its own.
    void finish();

    // "2026-12-15 02:18:57.123 " and the line, as the log file holds it.
    static std::string stamped(const std::string& text);

private:
    void drawProgress();
    QFile file_;
    bool progressShown_ = false;
    bool terminal_ = false;
    std::string title_;
    int percent_ = 0;
};

} // namespace pyx::updater
