#include "platform/ResendWait.h"

#include <algorithm>

namespace pyx {

bool WaitOutResends(Platform& platform, const Stopwatch& watch, std::uint32_t t,
                    const std::function<bool()>& pending, const std::function<bool()>& arrived) {
    for (;;) {
        // The reply that carried the acknowledgement counts.
        if (!pending()) return arrived();
        const std::uint32_t left = watch.remaining(t + kResendGraceMs);
        if (left == 0) return false;
        platform.waitForEvents(std::min(left, kResendLookMs));
        platform.pump();
        if (arrived()) return true;
    }
}

} // namespace pyx
