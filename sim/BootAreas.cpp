#include "BootAreas.h"

#include <cmath>

namespace pyx::sim {

const BootArea* bootAreaOf(std::uint32_t addr) {
    if (kUserArea.holds(addr)) return &kUserArea;
    if (kDataArea.holds(addr)) return &kDataArea;
    return nullptr;
}

// Asynchronous mode: bps = PCLK / (k (N + 1)) with N 0-255, k 32 (16 with the base clock or the
// double-speed bit set, 8 with both) times 1, 4, 16 or 64 from the clock select bits.
bool bootBitRateMakeable(int bps) {
    constexpr double kPclk = 32e6;
    if (bps <= 0) return false;
    for (int base : {8, 16, 32}) {
        for (int k = base; k <= base * 64; k *= 4) {
            const long n = std::lround(kPclk / (double(k) * bps)); // N + 1, the nearest divisor
            for (long d = n - 1; d <= n + 1; ++d) {
                if (d < 1 || d > 256) continue;
                const double made = kPclk / (double(k) * double(d));
                if (std::fabs(made - bps) < 0.04 * bps) return true;
            }
        }
    }
    return false;
}

} // namespace pyx::sim
