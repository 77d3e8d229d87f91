// The stages of an update as a program that follows an unattended run sees them, and what the
// update sequence reports of them besides what it shows.
#pragma once

#include "UpdateStage.h"

#include <string>

namespace pyx::updater {

using pyx::RunStage;

// What each stage is called where it shows: its key in the unattended run's JSON lines, the
// step title and the progress dialog's line while it runs, and the number its failure gives
// (FailedStage, which chooses the advice; 0 = check the connection).
struct StageRow {
    RunStage stage;
    const char* key;
    const char* title; // nullptr: the title is set by the stage itself
    const char* label; // nullptr: the dialog's line stays
    int failure;
};

const StageRow& StageOf(RunStage stage);

// "search", "setup", "id-check", "erase", "write", "verify", "restart", "chip", "version-check".
const char* RunStageKey(RunStage stage);
// 1 = ID check, 2 = initialisation, 3 = write, 4 = data verification, kChipUpdaterStage = the
// chip updater could not be written or started; 0 for the others.
int StageFailureNumber(RunStage stage);

class RunObserver {
public:
    virtual ~RunObserver() = default;
    virtual void stageStarted(RunStage stage) = 0;
    // part: "rom" or "chip"; version as the log line shows it.
    virtual void versionRead(const char* part, const std::string& version) = 0;
};

} // namespace pyx::updater
