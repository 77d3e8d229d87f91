// Seed-swept updates in virtual time. From one seed a scenario is drawn (the network's delay and
// jitter in each direction and a stall of it, the R/W's own times, up to two faults at exchanges
// or at any moment); the real updater core updates a simulated R/W under it, then, as a user
// would, follows the advice it gives until the R/W is updated or the advice's limit is reached.
// What must hold after every seed is checked; a seed replays exactly.
#pragma once

#include "Faults.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace pyx::swarm {

// What the waits and fixed pauses of one run (the update's or a recovery's) may add up to,
// beyond its exchanges' round trips. A search that finds nothing takes about 20 s, and a fault
// costs at most a reply time (4 s), the link's 10 s or an XPort restart; thousands of seeds
// have come to 23 s at most, so a run past this has a wait that does not end when it should.
inline constexpr std::uint64_t kRunWaitsMs = 3 * 60 * 1000;

// One direction of the network between two machines.
struct PathDelay {
    std::uint64_t baseMs = 0, jitterMs = 0;
    std::uint64_t worstMs() const { return baseMs + jitterMs; }
};

// A fault played at a moment rather than at an exchange: power cut, dropped connection or a
// muted XPort, atMs after the update command.
struct TimedFault {
    pyx::sim::FaultKind kind;
    std::uint64_t atMs;
};

// A stretch in which the network slows down to round trips around the reply times (the boot
// program's 4 s, the program-mode request's 1.5 s, the XPort's 1 s): forMs from atMs after the
// update command, between the R/W and both PC nodes; none when forMs is 0.
struct Stall {
    std::uint64_t atMs = 0, forMs = 0;
    PathDelay toRw, fromRw;
};

struct Scenario {
    std::uint64_t seed = 0;
    // PC to R/W, R/W to PC, chip updater's PC node to R/W and back.
    PathDelay pcToRw, rwToPc, chipToRw, rwToChip;
    int appStartMs = 0, bootEntryMs = 0, xportRestartMs = 0;
    int matchZeros = 0; // 00h bytes the boot program's bit-rate matching takes
    double busyScale = 1.0;
    std::vector<pyx::sim::Fault> faults; // each at the n-th exchange of its place since power-up
    std::vector<TimedFault> timed;
    Stall stall;

    std::string describe() const; // in words, one item a line
};

// What a clean update on a calm network looks like: the exchanges per place and its length.
struct CleanRun {
    std::map<std::string, int> exchanges;
    std::uint64_t updateMs = 0;
};
// Measured once (the same for every seed).
const CleanRun& cleanRun();

Scenario drawScenario(std::uint64_t seed);

struct Outcome {
    std::vector<std::string> violations; // empty: every invariant held
    std::vector<std::string> story;      // the runs, in words
    int runs = 0;                        // the update and the recovery runs
    bool rewriteMode = false;            // one of them ran in rewrite mode
    // The longest a run took beyond its exchanges at the network's worst round trip: what its
    // own waits and pauses cost (a run may take kRunWaitsMs of them).
    std::int64_t longestWaitsMs = 0;
};

// The update and its advised recovery under the scenario, with every invariant checked.
// verbose: the R/W's exchange log and the updater's log go to standard error.
Outcome runScenario(const Scenario& s, bool verbose = false);

// The command that replays one seed.
std::string replayCommand(std::uint64_t seed);

} // namespace pyx::swarm
