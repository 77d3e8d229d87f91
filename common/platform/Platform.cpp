#include "platform/Platform.h"

#include "platform/Stopwatch.h"

namespace pyx {

bool Platform::waitUntil(const std::function<bool()>& cond, std::uint32_t timeoutMs) {
    Stopwatch sw(*this);
    sw.start();
    pump();
    for (;;) {
        if (cond()) return true;
        const std::uint32_t left = sw.remaining(timeoutMs);
        if (left == 0) return false;
        waitForEvents(left);
    }
}

} // namespace pyx
