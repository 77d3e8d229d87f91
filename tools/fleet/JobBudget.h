// How many updates pyx-fleet runs at once by default: from what a run costs (processor time for
// each second it runs, resident memory at its peak) and what the machine it runs on has (the
// processors it may use, the memory still available). Before the first run has ended the cost is
// the one measured here with the simulated R/Ws; once runs have ended, what they cost on this
// machine.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace pyx::fleet {

struct RunCost {
    double cpuShare = 0; // processor seconds per second of the run, chip updater included
    double peakMb = 0;   // resident memory at its peak, chip updater included
};

// An unattended run, measured on the 2-core development machine: 0.10-0.16 s of processor time
// over a 25-26 s update, 28-30 MB at its peak. Rounded up.
inline constexpr RunCost kMeasuredRunCost{0.007, 32};

struct MachineRoom {
    int cores = 1;            // processors this program may run on
    double availableMb = 0;   // memory available now (0: not known)
};

// The processors this process may run on and the memory the system has available.
MachineRoom thisMachine();

// MemAvailable of Linux's /proc/meminfo, in MB.
std::optional<double> parseAvailableMb(std::string_view meminfo);

// Runs at once: as many as half the usable processors and half the available memory carry at
// that cost, no more than the R/Ws to update nor than maxJobs, at least one. The other halves
// stay for the rest of the machine and for bursts (a run's start costs more than its average).
int jobsFor(std::size_t toUpdate, const MachineRoom& room, const RunCost& cost, int maxJobs);

// The cost of a run from what the runs that ended so far used (their processor time, their
// seconds, the largest peak among them); the given one while none has ended.
RunCost measuredCost(const RunCost& given, int ended, double cpuSeconds, double runSeconds,
                     double largestPeakMb);

} // namespace pyx::fleet
