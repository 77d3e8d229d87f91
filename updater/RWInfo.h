// What the main window shows of the R/W before an update writes it: its address and port, the
// mode, and for each part the version it runs and the version the update brings.
#pragma once

#include "Settings.h"

#include <string>
#include <vector>

namespace pyx::updater {

// The versions this build carries, from the "key: value" lines of --carried (rom_version,
// chip_version); empty where a line is missing.
struct CarriedVersions {
    std::string rom, chip;
};
CarriedVersions ParseCarried(const std::string& text);

// What the search found, as the engine has it.
struct FoundRW {
    LinkSettings link;
    bool rewriteMode = false;
    std::string rom, chip; // as shown (escaped); empty when not read
};

// Three lines: the R/W ("書き込み先 R/W : address : port", with the mode in rewrite mode), then
// "ROM Version : running → carried" and "Chip Version : running → carried" ("－" for a version
// not read or not known).
std::vector<std::string> RWInfoLines(const FoundRW& rw, const CarriedVersions& carried);

// The suffix of the window caption in rewrite mode, as the chip updater's caption has it.
inline constexpr const char* kRewriteCaptionSuffix = "(再書き込みモード)";

} // namespace pyx::updater
