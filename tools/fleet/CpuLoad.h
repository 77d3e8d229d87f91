// How busy the machine's processors are: the share of time they were not idle between two
// looks. pyx-fleet holds new updates while the machine is saturated, since an update starved of
// processor time runs into the boot program's reply times and ends NG.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>
#include <chrono>

namespace pyx::fleet {

struct CpuTimes {
    std::uint64_t busy = 0;
    std::uint64_t total = 0;
};

// The first line ("cpu ...") of Linux's /proc/stat: idle and iowait count as idle. With cpus
// given, the lines of those processors ("cpu0 ...") added up instead; none of them there: none.
std::optional<CpuTimes> parseCpuTimes(std::string_view procStat);
std::optional<CpuTimes> parseCpuTimes(std::string_view procStat, const std::vector<int>& cpus);

// The processors this process may run on (empty where the system does not tell).
std::vector<int> usableCpus();

// The busy share (0 to 1) between two looks; nullopt when no time passed.
std::optional<double> busyShare(const CpuTimes& before, const CpuTimes& after);

// Looks at the processors this process may run on (under taskset, those; elsewhere the whole
// machine's share is theirs too).
class CpuLoad {
public:
    CpuLoad();
    // Whether those processors were busier than `saturated` since the last look (false where
    // the system does not tell, and on the first look). A look within kLookMs of the last one
    // gives the last one's answer: shorter spans say nothing.
    bool saturated(double saturated = kSaturated);
    static constexpr double kSaturated = 0.95;
    static constexpr int kLookMs = 100;

private:
    std::vector<int> cpus_;
    std::optional<CpuTimes> last_;
    std::chrono::steady_clock::time_point lastAt_;
    bool lastSaturated_ = false;
};

} // namespace pyx::fleet
