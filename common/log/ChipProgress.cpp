#include "ChipProgress.h"

#include "tcpip/Ipv4.h"

namespace pyx {

namespace {
const std::string kHead = "pyx-chip-progress ";
const std::string kWritten = "pyx-chip-written ";
} // namespace

std::string ChipProgressLine(int percent) {
    return kHead + std::to_string(percent);
}

int ChipProgressOf(const std::string& line) {
    if (line.compare(0, kHead.size(), kHead) != 0) return -1;
    const auto percent = ParseShortDecimal(line.substr(kHead.size()), 100);
    return percent ? int(*percent) : -1;
}

std::string ChipOutcomeLine(bool written) {
    return kWritten + (written ? "yes" : "no");
}

int ChipOutcomeOf(const std::string& line) {
    if (line == kWritten + "yes") return 1;
    if (line == kWritten + "no") return 0;
    return -1;
}

} // namespace pyx
