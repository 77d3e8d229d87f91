#include "platform/Stopwatch.h"

#include "platform/Platform.h"

namespace pyx {

void Stopwatch::start() {
    start_ = platform_.tick();
}

bool Stopwatch::expiredAt(std::uint32_t start, std::uint32_t now, std::uint32_t t) {
    if (now >= start) return std::uint64_t(now) >= std::uint64_t(start) + t;
    return std::uint64_t(now) + (0xFFFFFFFFull - start) >= t;
}

bool Stopwatch::expired(std::uint32_t t) const {
    return expiredAt(start_, platform_.tick(), t);
}

std::uint32_t Stopwatch::remaining(std::uint32_t t) const {
    const std::uint32_t now = platform_.tick();
    if (expiredAt(start_, now, t)) return 0;
    // Elapsed as the rule counts it; the rule is monotonic, so what is left is t - elapsed.
    const std::uint64_t elapsed =
        now >= start_ ? std::uint64_t(now - start_) : std::uint64_t(now) + (0xFFFFFFFFull - start_);
    return std::uint32_t(t - elapsed);
}

} // namespace pyx
