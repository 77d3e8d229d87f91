#include "UpdateSteps.h"

#include <algorithm>

namespace pyx {

bool UpdateSteps::EnterBootLink(bool normalMode) {
    if (normalMode) {
        if (!rw_.SetProgMode()) return false;
        link_.RxFlush();
    }
    if (link_.state().LinkSpeedCode != kSpeed19200) {
        link_.SetLinkSpeed(kSpeed19200);
        link_.OpenLink();
    }
    link_.RxFlush();
    return true;
}

void UpdateSteps::RestartIntoApplication(std::uint32_t resWaitMs) {
    boot_.RestartTarget();
    link_.platform().sleep(resWaitMs);
    EngineState& s = link_.state();
    if (s.LinkSpeedCode != kSpeed115200) {
        s.LinkSpeedCode = kSpeed115200;
        link_.SetLinkSpeed(kSpeed115200);
        link_.OpenLink();
    }
    link_.RxFlush();
}

bool UpdateSteps::PollUntil(const std::function<bool()>& query, int& attempts) {
    Platform& platform = link_.platform();
    const std::uint32_t start = platform.tick();
    for (;;) {
        if (attempts++ > kPollLimit) return false;
        // The tick must still be below the time-out point (wrap-safe).
        if (std::int32_t(platform.tick() - (start + kPollWindowMs)) >= 0) return false;
        if (query()) return true;
    }
}

bool UpdateSteps::PollRomVersion(int& attempts) {
    return PollUntil([&] { return rw_.GetRomVersion(false); }, attempts);
}

bool UpdateSteps::PollChipVersion(int& attempts) {
    return PollUntil([&] { return rw_.GetChipVersion(false); }, attempts);
}

bool UpdateSteps::WaitForApplication(int& attempts) {
    Platform& platform = link_.platform();
    const std::uint32_t start = platform.tick();
    return PollUntil(
        [&] {
            // The last question waits for what is left of a whole reply time.
            const std::uint32_t spent = platform.tick() - start;
            const std::uint32_t replyMs =
                spent + kRestartAttemptMs < kPollWindowMs
                    ? kRestartAttemptMs
                    : RwCommands::kTimeout - std::min(spent, RwCommands::kTimeout);
            return rw_.GetChipVersion(false, replyMs);
        },
        attempts);
}

} // namespace pyx
