#include "RolloutBrake.h"

#include "text/Decimal.h"

#include <algorithm>

namespace pyx::fleet {

RolloutBrake::RolloutBrake(BrakeSettings s, std::size_t toRun)
    : canary_(int(std::min<std::size_t>(std::size_t(std::max(s.canary, 0)), toRun))) {
    failLimit_ = 0;
    if (s.maxFail > 0) {
        failLimit_ = s.maxFail;
        limitText_ = "--max-fail " + std::to_string(s.maxFail);
    }
    if (s.maxFailPercent >= 0) {
        // At least one: 0% stops at the first run that is not OK, as a rollout with no
        // failures allowed does.
        const std::size_t share = (std::size_t(s.maxFailPercent) * toRun + 99) / 100;
        const int limit = int(std::max<std::size_t>(share, 1));
        if (failLimit_ == 0 || limit < failLimit_) {
            failLimit_ = limit;
            limitText_ = "--max-fail " + std::to_string(s.maxFailPercent) + "% of " +
                         std::to_string(toRun);
        }
    }
}

RolloutBrake::Go RolloutBrake::next() const {
    if (failLimit_ > 0 && failed_ >= failLimit_) return Go::Stop;
    if (started_ < canary_) return Go::Start;
    if (canaryEnded_ < canary_) return Go::Wait;
    if (canaryFailed_ > 0) return Go::Stop;
    return Go::Start;
}

void RolloutBrake::ended(int number, bool ok) {
    ++ended_;
    failed_ += !ok;
    if (number < canary_) {
        ++canaryEnded_;
        canaryFailed_ += !ok;
    }
}

std::string RolloutBrake::why() const {
    if (failLimit_ > 0 && failed_ >= failLimit_)
        return std::to_string(failed_) + " of " + std::to_string(ended_) +
               " runs ended not OK (" + limitText_ + ")";
    if (canaryFailed_ > 0)
        return std::to_string(canaryFailed_) + " of the " + std::to_string(canary_) +
               " canary R/Ws ended not OK (--canary " + std::to_string(canary_) + ")";
    return {};
}

bool parseMaxFail(const std::string& text, BrakeSettings& settings) {
    const bool percent = !text.empty() && text.back() == '%';
    const std::string digits = percent ? text.substr(0, text.size() - 1) : text;
    const auto n = ParseDecimal(digits, percent ? 0 : 1, percent ? 100 : 65535);
    if (!n) return false;
    if (percent)
        settings.maxFailPercent = int(*n);
    else
        settings.maxFail = int(*n);
    return true;
}

} // namespace pyx::fleet
