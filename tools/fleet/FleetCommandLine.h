// pyx-fleet's command line:
//   pyx-fleet scan ADDRESSES... [--jobs N] [--json FILE] [--port P] [--updater PATH]
//   pyx-fleet update ADDRESSES... [--jobs N] [--force] [--json FILE] [--work DIR] [--port P]
//                    [--updater PATH]
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace pyx::fleet {

enum class Verb { Scan, Update };

struct FleetCommandLine {
    Verb verb = Verb::Scan;
    std::vector<std::string> addresses; // as given, expanded later
    int jobs = 0;                       // 0: the verb's default
    bool force = false;
    std::string json;
    std::string work;
    std::string updater; // asked what it carries (both verbs) and run (update)
    int port = 9004;   // the R/W application's TCP port, as the updater's settings default
    std::string error; // not empty: a usage error
};

inline constexpr int kScanJobs = 32;
inline constexpr int kUpdateJobs = 4;
inline constexpr int kMaxJobs = 256;

FleetCommandLine parseFleetCommandLine(const std::vector<std::string>& arguments);

extern const char kFleetUsage[];

} // namespace pyx::fleet
