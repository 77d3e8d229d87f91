// The simulated R/W's time: milliseconds on a continuous scale built from the platform's 32-bit
// tick, and callbacks at a moment on that scale that a power cut cancels.
#pragma once

#include "platform/Platform.h"

#include <algorithm>
#include <memory>

namespace pyx::sim {

class SimClock {
public:
    explicit SimClock(pyx::Platform& platform) : platform_(platform), lastTick_(platform.tick()) {}

    pyx::Platform& platform() { return platform_; }

    double now() {
        const std::uint32_t t = platform_.tick();
        clock_ += double(std::uint32_t(t - lastTick_));
        lastTick_ = t;
        return clock_;
    }

    // A new power-on: callbacks of the last one never run.
    void powerOn() {
        if (alive_) *alive_ = false;
        alive_ = std::make_shared<bool>(true);
    }
    void powerOff() {
        if (alive_) *alive_ = false;
    }
    std::weak_ptr<bool> token() const { return alive_; }

    // Runs fn at the moment when, unless the power goes off first. The tick counts whole
    // milliseconds and the true time lies up to 1 ms past it, so the whole part of the delay
    // lands on the moment on average; nothing adds up over many exchanges, since every moment
    // is computed from the ideal times.
    template <typename F> void at(double when, F fn) {
        const double delay = std::max(0.0, when - now());
        std::weak_ptr<bool> w = alive_;
        platform_.callLater(std::uint32_t(delay), [w, fn = std::move(fn)]() mutable {
            if (auto a = w.lock(); a && *a) fn();
        });
    }

private:
    pyx::Platform& platform_;
    std::uint32_t lastTick_ = 0;
    double clock_ = 0;
    std::shared_ptr<bool> alive_;
};

} // namespace pyx::sim
