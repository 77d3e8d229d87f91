// The stages of an update as a program that follows an unattended run sees them, and what the
// update sequence reports of them besides what it shows.
#pragma once

#include <string>

namespace pyx::updater {

enum class RunStage {
    Search,       // the R/W is looked for and its versions read
    Setup,        // program-mode request, speed change, bit-rate matching
    IdCheck,      // the ID code check into the program/erase state
    Erase,        // the user area erased
    Write,        // the control firmware written
    Verify,       // its CRC compared
    Restart,      // the microcontroller restarted, the new ROM version read
    Chip,         // the chip updater writes the chip
    VersionCheck, // the R/W's application answers again, the CHIP version is compared
};

// "search", "setup", "id-check", "erase", "write", "verify", "restart", "chip", "version-check".
const char* RunStageKey(RunStage stage);

class RunObserver {
public:
    virtual ~RunObserver() = default;
    virtual void stageStarted(RunStage stage) = 0;
    // part: "rom" or "chip"; version as the log line shows it.
    virtual void versionRead(const char* part, const std::string& version) = 0;
};

} // namespace pyx::updater
