// pyx-swarm: seed-swept updates of a simulated R/W in virtual time (see Swarm.h).
//
//   pyx-swarm --seed N [--verbose]           one seed, its scenario and runs in words
//   pyx-swarm --from S --count N             seeds S to S+N-1
//   pyx-swarm --from S --seconds T           seeds from S on, for T seconds of wall time
//   pyx-swarm --replay FILE                  the seeds listed in FILE (one a line, # comments)
//   ... [--save FILE]                        appends each failing seed to FILE
//
// Exit code 0 when every seed held every invariant, 1 when one did not, 2 for a bad command line.
#include "Swarm.h"

#include "text/Decimal.h"
#include "text/Options.h"

#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Seeds and counts, as whole numbers from 0 on.
constexpr long long kMaxSeed = std::numeric_limits<long long>::max();

void usage() {
    std::fputs("usage: pyx-swarm --seed N [--verbose]\n"
               "       pyx-swarm --from S (--count N | --seconds T) [--save FILE]\n"
               "       pyx-swarm --replay FILE [--save FILE]\n",
               stderr);
}

// Seeds are decimal digits, as a seed list and the replay command write them.
std::optional<std::uint64_t> seedNumber(std::string_view text) {
    const auto v = pyx::ParseDecimal(text, 0, kMaxSeed);
    return v ? std::optional<std::uint64_t>(std::uint64_t(*v)) : std::nullopt;
}

bool readSeeds(const std::string& path, std::vector<std::uint64_t>& seeds) {
    std::ifstream in(path);
    if (!in) return false;
    std::string line;
    while (std::getline(in, line)) {
        const auto hash = line.find('#');
        if (hash != std::string::npos) line.resize(hash);
        const auto first = line.find_first_not_of(" \t\r");
        if (first == std::string::npos) continue;
        const auto last = line.find_last_not_of(" \t\r");
        const auto seed = seedNumber(std::string_view(line).substr(first, last - first + 1));
        if (!seed) return false;
        seeds.push_back(*seed);
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    std::optional<std::uint64_t> seed, from, count, secs;
    std::string replay, save;
    bool verbose = false;
    pyx::OptionReader args(argc, argv);
    while (args.next()) {
        std::optional<std::string> v;
        if (args.is("--verbose")) {
            verbose = true;
        } else if (args.is("--help")) {
            usage();
            return 0;
        } else if (args.is("--replay") || args.is("--save")) {
            if ((v = args.value())) (args.is("--replay") ? replay : save) = *v;
        } else if (args.is("--seed") || args.is("--from") || args.is("--count") ||
                   args.is("--seconds")) {
            auto& out = args.is("--seed")    ? seed
                        : args.is("--from")  ? from
                        : args.is("--count") ? count
                                             : secs;
            if (const auto n = args.number(0, kMaxSeed)) out = std::uint64_t(*n);
        } else {
            args.unknown();
        }
    }
    if (args.failed()) {
        std::fprintf(stderr, "pyx-swarm: %s\n", args.error().c_str());
        usage();
        return 2;
    }
    std::vector<std::uint64_t> seeds;
    if (seed) {
        seeds.push_back(*seed);
    } else if (!replay.empty()) {
        if (!readSeeds(replay, seeds)) {
            std::fprintf(stderr, "pyx-swarm: cannot read the seeds in %s\n", replay.c_str());
            return 2;
        }
    } else if (from && count) {
        for (std::uint64_t s = *from; s < *from + *count; ++s) seeds.push_back(s);
    } else if (!(from && secs)) {
        usage();
        return 2;
    }

    const auto start = std::chrono::steady_clock::now();
    const auto timeLeft = [&] {
        return secs && std::chrono::steady_clock::now() - start < std::chrono::seconds(*secs);
    };
    std::uint64_t ran = 0, failed = 0, rewrites = 0;
    std::map<int, std::uint64_t> byRuns; // seeds by the runs they took
    std::int64_t longestWaits = 0;
    std::uint64_t next = from.value_or(0);
    for (std::size_t i = 0;; ++i) {
        std::uint64_t s = 0;
        if (i < seeds.size())
            s = seeds[i];
        else if (seeds.empty() && timeLeft())
            s = next++;
        else
            break;
        const pyx::swarm::Scenario scenario = pyx::swarm::drawScenario(s);
        const pyx::swarm::Outcome o = pyx::swarm::runScenario(scenario, verbose);
        ++ran;
        ++byRuns[o.runs];
        if (o.rewriteMode) ++rewrites;
        longestWaits = std::max(longestWaits, o.longestWaitsMs);
        // An open-ended run says now and then how far it got.
        if (secs && ran % 500 == 0) {
            std::printf("pyx-swarm: %llu seeds so far, %llu with a violation (last %llu)\n",
                        static_cast<unsigned long long>(ran),
                        static_cast<unsigned long long>(failed),
                        static_cast<unsigned long long>(s));
            std::fflush(stdout);
        }
        if (seed) {
            std::printf("seed %llu\n%s", static_cast<unsigned long long>(s),
                        scenario.describe().c_str());
            for (const auto& l : o.story) std::printf("  %s\n", l.c_str());
        }
        if (o.violations.empty()) continue;
        ++failed;
        std::printf("VIOLATION at seed %llu\n%s", static_cast<unsigned long long>(s),
                    scenario.describe().c_str());
        for (const auto& l : o.story) std::printf("  %s\n", l.c_str());
        for (const auto& v : o.violations) std::printf("  violated: %s\n", v.c_str());
        std::printf("  replay: %s\n", pyx::swarm::replayCommand(s).c_str());
        std::fflush(stdout);
        if (!save.empty()) {
            // The seed is printed above as well, so a failed save loses nothing but is said.
            std::ofstream f(save, std::ios::app);
            f << s << "  # " << o.violations.front() << '\n';
            f.flush();
            if (!f) {
                std::fprintf(stderr, "pyx-swarm: seed %llu not saved to %s\n",
                             static_cast<unsigned long long>(s), save.c_str());
            }
        }
    }
    std::printf("pyx-swarm: %llu seeds, %llu with a violation\n",
                static_cast<unsigned long long>(ran), static_cast<unsigned long long>(failed));
    std::string runs;
    for (const auto& [n, seeds] : byRuns)
        runs += " " + std::to_string(seeds) + " in " + std::to_string(n);
    std::printf("pyx-swarm: seeds by runs taken (update and recovery):%s; %llu went through "
                "rewrite mode\n",
                runs.c_str(), static_cast<unsigned long long>(rewrites));
    std::printf("pyx-swarm: the longest waits of one run: %.1f s of the %.0f s allowed\n",
                double(longestWaits) / 1000, double(pyx::swarm::kRunWaitsMs) / 1000);
    return failed ? 1 : 0;
}
