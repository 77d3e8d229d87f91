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
    int jobs = 0; // 0: the verb's default (for update: from what a run costs, JobBudget.h)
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
FleetCommandLine parseFleetCommandLine(const std::vector<std::string>& arguments);

extern const char kFleetUsage[];

} // namespace pyx::fleet
