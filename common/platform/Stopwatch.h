// One stored start of the millisecond tick with a wrap-safe expiry test. Every wait of an
// engine shares one instance, so starting one wait restarts the clock of any other.
#pragma once

#include <cstdint>

namespace pyx {

class Platform;

class Stopwatch {
public:
    explicit Stopwatch(const Platform& platform) : platform_(platform) {}

    void start();
    // Whether at least t ms have passed since start().
    bool expired(std::uint32_t t) const;
    // Milliseconds left until expired(t) turns true (0 once it has); for blocking waits.
    std::uint32_t remaining(std::uint32_t t) const;

    std::uint32_t startTick() const { return start_; }

    // The expiry rule on raw ticks: not wrapped, now >= start + t; wrapped (now < start),
    // now + (FFFFFFFFh - start) >= t. Sums are taken without 32-bit overflow.
    static bool expiredAt(std::uint32_t start, std::uint32_t now, std::uint32_t t);

private:
    const Platform& platform_;
    std::uint32_t start_ = 0;
};

} // namespace pyx
