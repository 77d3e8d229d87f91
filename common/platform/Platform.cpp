#include "platform/Platform.h"

#include "platform/Stopwatch.h"

#include <algorithm>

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

std::unique_ptr<MachineLock> Platform::lockMachineWide(const std::string& name,
                                                       std::uint32_t timeoutMs) {
    // Holders keep such a lock for one short exchange; nothing announces its release, so a
    // waiter looks again at a pace that costs no measurable time of the processor.
    constexpr std::uint32_t kRetryMs = 5;
    Stopwatch sw(*this);
    sw.start();
    for (;;) {
        if (auto lock = tryLockMachineWide(name)) return lock;
        const std::uint32_t left = sw.remaining(timeoutMs);
        if (left == 0) return nullptr;
        // Events go on meanwhile; the next try comes kRetryMs later.
        Stopwatch pause(*this);
        pause.start();
        while (const std::uint32_t p = pause.remaining(std::min(left, kRetryMs)))
            waitForEvents(p);
    }
}

} // namespace pyx
