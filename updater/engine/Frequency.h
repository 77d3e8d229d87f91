// The input clock frequency in the units the new-bit-rate request, the boot console and the
// settings file carry: hundredths of a MHz.
#pragma once

#include <cstdint>

namespace pyx {

// freq × 100 of the single-precision value as it is held, computed exactly and truncated toward
// zero. 12.29 is held as 12.28999996..., so it gives 1228, and 13.56 gives 1356. NaN gives 0;
// values beyond the 64-bit range give its nearest end.
std::int64_t FrequencyHundredths(float freqMHz);

} // namespace pyx
