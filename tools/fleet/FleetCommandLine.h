// pyx-fleet's command line:
//   pyx-fleet scan ADDRESSES... [--jobs N] [--json FILE] [--port P] [--updater PATH]
//                  [--expect FILE]
//   pyx-fleet update ADDRESSES... [--jobs N] [--force] [--json FILE] [--work DIR] [--port P]
//                    [--updater PATH] [--expect FILE] [--allow-downgrade] [--dry-run]
//                    [--canary N] [--max-fail N|P%] [--history FILE]
#pragma once

#include "RolloutBrake.h"

#include <optional>
#include <string>
#include <vector>

namespace pyx::fleet {

enum class Verb { Scan, Update };

struct FleetCommandLine {
    Verb verb = Verb::Scan;
    std::vector<std::string> addresses; // as given, expanded later
    int jobs = 0; // 0: the verb's default (for update: picked from the R/Ws and the cores)
    bool force = false;
    bool allowDowngrade = false; // also write an R/W whose firmware is newer than the carried
    bool dryRun = false;         // only print (and --json) the plan
    BrakeSettings brake;
    std::string expect;  // the site's inventory: ADDRESS MAC lines
    std::string history; // each R/W's update appended as a JSON line
    std::string json;
    std::string work;
    std::string updater; // asked what it carries (both verbs) and run (update)
    int port = 9004;   // the R/W application's TCP port, as the updater's settings default
    std::string error; // not empty: a usage error
};

inline constexpr int kScanJobs = 32;
inline constexpr int kMaxJobs = 256;
// Parallel updates a core carries without stretching each one (measured with the simulated R/Ws
// on the same machine, which cost about as much as the updates themselves).
inline constexpr int kUpdatesPerCore = 17;

// The default number of parallel updates for this many R/Ws to update on a machine of this many
// cores: no more than the cores carry, and spread evenly over the rounds that takes, so that no
// last round runs a few R/Ws alone (100 R/Ws on 2 cores: 3 rounds of 34, not 3 of 32 and one
// of 4).
int defaultUpdateJobs(std::size_t toUpdate, int cores);

FleetCommandLine parseFleetCommandLine(const std::vector<std::string>& arguments);

extern const char kFleetUsage[];

} // namespace pyx::fleet
