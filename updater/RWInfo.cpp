#include "RWInfo.h"

#include "text/Trim.h"

#include <sstream>

namespace pyx::updater {

CarriedVersions ParseCarried(const std::string& text) {
    CarriedVersions v;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        const auto colon = line.find(':');
        if (colon == std::string::npos) continue;
        const std::string key = TrimBlanks(line.substr(0, colon));
        const std::string value = TrimBlanks(line.substr(colon + 1));
        if (key == "rom_version") v.rom = value;
        if (key == "chip_version") v.chip = value;
    }
    return v;
}

std::vector<std::string> RWInfoLines(const FoundRW& rw, const CarriedVersions& carried) {
    auto shown = [](const std::string& v) { return v.empty() ? std::string("－") : v; };
    std::string where = "書き込み先 R/W : " + rw.link.TCPServAddr + " : " +
                        std::to_string(rw.link.TCPServPort);
    if (rw.rewriteMode) where += std::string("　") + kRewriteCaptionSuffix;
    return {where, "ROM Version : " + shown(rw.rom) + " → " + shown(carried.rom),
            "Chip Version : " + shown(rw.chip) + " → " + shown(carried.chip)};
}

} // namespace pyx::updater
