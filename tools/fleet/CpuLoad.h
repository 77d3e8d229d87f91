// How busy the machine's processors are: the share of time they were not idle between two
// looks. pyx-fleet holds new updates while the machine is saturated, since an update starved of
// processor time runs into the boot program's reply times and ends NG.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace pyx::fleet {

struct CpuTimes {
    std::uint64_t busy = 0;
    std::uint64_t total = 0;
};

// The first line ("cpu ...") of Linux's /proc/stat: idle and iowait count as idle.
std::optional<CpuTimes> parseCpuTimes(std::string_view procStat);

// The busy share (0 to 1) between two looks; nullopt when no time passed.
std::optional<double> busyShare(const CpuTimes& before, const CpuTimes& after);

class CpuLoad {
public:
    // Whether the machine was busier than `saturated` since the last look (false where the
    // system does not tell, and on the first look).
    bool saturated(double saturated = kSaturated);
    static constexpr double kSaturated = 0.95;

private:
    std::optional<CpuTimes> last_;
};

} // namespace pyx::fleet
