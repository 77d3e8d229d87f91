// The brake of a fleet update: whether another updater run may start now, from how the runs
// started so far have ended. A canary of N R/Ws runs first and alone; when any of them does not
// end OK, no other R/W is started. A failure limit stops starting new runs once that many runs
// have not ended OK. Runs already going always go on to their end.
#pragma once

#include <cstddef>
#include <string>

namespace pyx::fleet {

struct BrakeSettings {
    int canary = 0;          // R/Ws run first, before any other starts; 0: no canary
    int maxFail = 0;         // runs not OK that stop the rollout; 0: no limit by count
    int maxFailPercent = -1; // ... as a percent of the R/Ws to run; -1: no limit by percent
};

class RolloutBrake {
public:
    RolloutBrake(BrakeSettings settings, std::size_t toRun);

    enum class Go { Start, Wait, Stop };
    // Start: another run may start; Wait: not yet (the canary is still running); Stop: no further
    // run may start in this update.
    Go next() const;
    // A run starts; its number in the order of starts, for ended().
    int started() { return started_++; }
    void ended(int number, bool ok);

    // The number of runs not OK that stops the rollout (0: none does).
    int failLimit() const { return failLimit_; }
    // Why next() says Stop, in words: which runs ended how, and the setting that stops.
    std::string why() const;

private:
    int canary_;
    int failLimit_;
    std::string limitText_;
    int started_ = 0, ended_ = 0, failed_ = 0;
    int canaryEnded_ = 0, canaryFailed_ = 0;
};

// "--max-fail" values: N (a count from 1) or P% (0 to 100). False when the text is neither.
bool parseMaxFail(const std::string& text, BrakeSettings& settings);

} // namespace pyx::fleet
