// The advice lines a failed update ends with, by the stage that failed (0 = none of the
// writing stages, 1 = ID check, 2 = initialisation, 3 = write, 4 = data verification,
// kChipUpdaterStage = the chip updater could not be written or started, kXPortPortStage = none
// of the writing stages, with another program found holding the XPort's configuration port).
#pragma once

#include <string>
#include <vector>

namespace pyx::updater {

constexpr int kChipUpdaterStage = 5;
constexpr int kXPortPortStage = 6;

std::vector<std::string> AdviceLines(int failedStage);

// The same advice as a word a program can act on: "check-connection" (0), "power-cycle-retry"
// (1, 2, 4), "power-cycle-rewrite" (3), "chip-updater-folder" (kChipUpdaterStage),
// "xport-port-in-use" (kXPortPortStage).
const char* AdviceKey(int failedStage);
// The advice of an R/W not found because it waits in its boot program: write in rewrite mode.
inline constexpr const char* kRewriteModeAdvice = "rewrite-mode";

// An unattended run has no TCP/IP dialog to tick rewrite mode in: after the advice line of a failed
// write it names the command that writes again (arguments: what follows the program name).
std::string UnattendedRewriteAdvice(const std::string& arguments);

} // namespace pyx::updater
