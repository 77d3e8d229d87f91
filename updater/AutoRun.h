// The unattended mode's outputs. As text (the default): every log line to standard output and
// the progress as one updating line on standard error when that is a terminal. As JSON
// (--progress=json): one object a line on standard output for each stage's start, each percent,
// each version read, each log line and the verdict, each with the time it was written. With a
// log file, every log line is appended
// there with a time stamp in either form.
#pragma once

#include "CommandLine.h"
#include "RunStages.h"

#include <QFile>
#include <QJsonObject>
#include <QString>

#include <cstdio>
#include <string>
#include <vector>

namespace pyx::updater {

// kExitRefused: the firmware to write failed its signed manifest; nothing on the R/W was touched.
enum ExitCode { kExitOk = 0, kExitNg = 1, kExitNotFound = 2, kExitRefused = 3 };

// How an unattended run ended, for its verdict line.
struct RunVerdict {
    // "OK", "NG", "not-found", or "refused" (its arguments, another program holds the R/W, or
    // the firmware failed its signed manifest: then with exit code kExitRefused and the reason).
    std::string verdict;
    std::string reason; // why a run was refused before it touched the R/W; empty otherwise
    int exitCode = kExitNotFound;
    std::string advice; // the advice key; empty for none
    std::string failedStage; // RunStageKey of the stage that failed; empty for none
    std::vector<std::string> adviceLines;
    std::string rom, chip; // the versions read during the run; empty when not read
};

// The verdict event's fields (without "event" and "time"), and the verdict read back from them:
// what a program that follows a run (pyx-fleet) takes from its last line.
QJsonObject VerdictFields(const RunVerdict& v);
RunVerdict VerdictFromFields(const QJsonObject& o);

class AutoOutput {
public:
    explicit AutoOutput(ProgressFormat format = ProgressFormat::Text) : format_(format) {}

    // logFile empty = none. A file that cannot be opened for appending, or later written, is
    // reported on standard error once, at the first failure, and left alone from then on; the
    // run goes on. False when that happened here.
    bool open(const QString& logFile);
    void line(const std::string& text);
    // A line of the chip updater's standard error: to standard error and into the log file.
    void errorLine(const std::string& text);
    // The step title of the main window (the text form's progress line).
    void title(const std::string& text);
    void stage(RunStage stage);
    void gauge(int percent);
    void version(const char* part, const std::string& version);
    void verdict(const RunVerdict& v);
    // A stop signal's acknowledgement: text to standard error and the log file, and in the JSON
    // form an event with the signal's name and what the run does ("continue" or "stop").
    void signal(const std::string& name, const char* action, const std::string& text);
    // Ends the progress line so that later output starts on a line of its own.
    void finish();

    // "2026-12-15 02:18:57.123 " and the line, as the log file holds it.
    static std::string stamped(const std::string& text);

private:
    void drawProgress();
    // The line to stream and the log file, below the progress line if one is shown.
    void put(std::FILE* stream, const std::string& text);
    void event(const char* name, QJsonObject fields);
    void toFile(const std::string& text);
    void fileFailed(const std::string& why = {});
    ProgressFormat format_;
    QFile file_;
    bool progressShown_ = false;
    bool terminal_ = false;
    std::string title_;
    std::string stage_;
    int percent_ = -1; // none reported for this title or stage yet
};

} // namespace pyx::updater
