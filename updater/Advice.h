// The advice lines a failed update ends with, by the stage that failed (0 = none of the
// writing stages, 1 = ID check, 2 = initialisation, 3 = write, 4 = data verification,
// kChipUpdaterStage = the chip updater could not be written or started).
#pragma once

#include <string>
#include <vector>

namespace pyx::updater {

constexpr int kChipUpdaterStage = 5;

std::vector<std::string> AdviceLines(int failedStage);

// An unattended run has no TCP/IP dialog to tick rewrite mode in: after the advice line of a failed
// write it names the command that writes again (arguments: what follows the program name).
std::string UnattendedRewriteAdvice(const std::string& arguments);

// Whether text is one of the advice lines of any stage.
bool IsAdviceLine(const std::string& text);

} // namespace pyx::updater
