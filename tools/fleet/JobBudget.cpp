#include "JobBudget.h"

#include "fs/BoundedRead.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

#ifdef __linux__
#include <sched.h>
#endif
#include <QThread>

namespace pyx::fleet {

namespace {
// The share of the processors and of the memory the runs may count on.
constexpr double kShareForRuns = 0.5;
} // namespace

std::optional<double> parseAvailableMb(std::string_view text) {
    constexpr std::string_view key = "MemAvailable:";
    const std::size_t at = text.find(key);
    if (at == std::string_view::npos || (at > 0 && text[at - 1] != '\n')) return std::nullopt;
    text.remove_prefix(at + key.size());
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    std::uint64_t kb = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), kb);
    if (ec != std::errc() || end == text.data()) return std::nullopt;
    return double(kb) / 1024.0;
}

MachineRoom thisMachine() {
    MachineRoom room;
    room.cores = std::max(1, QThread::idealThreadCount());
#ifdef __linux__
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) room.cores = std::max(1, CPU_COUNT(&set));
#endif
    std::string text, why;
    if (ReadFileAtMost("/proc/meminfo", 1 << 20, text, why, FileKinds::Streams) ==
        ReadOutcome::Read)
        room.availableMb = parseAvailableMb(text).value_or(0);
    return room;
}

int jobsFor(std::size_t toUpdate, const MachineRoom& room, const RunCost& cost, int maxJobs) {
    double most = double(maxJobs);
    if (cost.cpuShare > 0)
        most = std::min(most, std::max(1, room.cores) * kShareForRuns / cost.cpuShare);
    if (cost.peakMb > 0 && room.availableMb > 0)
        most = std::min(most, room.availableMb * kShareForRuns / cost.peakMb);
    const double jobs = std::min(double(toUpdate), std::floor(most));
    return std::max(1, int(jobs));
}

RunCost measuredCost(const RunCost& given, int ended, double cpuSeconds, double runSeconds,
                     double largestPeakMb) {
    if (ended <= 0 || runSeconds <= 0) return given;
    RunCost c;
    c.cpuShare = cpuSeconds / runSeconds;
    // At its peak a run is two processes: the updater waits while its chip updater writes.
    c.peakMb = largestPeakMb > 0 ? 2 * largestPeakMb : given.peakMb;
    return c;
}

} // namespace pyx::fleet
