// A reply over TCP cannot have come while what was sent has not reached the peer: on a LAN that
// loses segments TCP sends one again, each time after twice the pause before (0.2 s, 0.4 s,
// 0.8 s ...). A wait whose reply time is up goes on while that lasts, bounded, instead of
// failing an exchange that the network only delayed.
#pragma once

#include "platform/Platform.h"
#include "platform/Stopwatch.h"

#include <cstdint>
#include <functional>

namespace pyx {

// Enough for TCP's sixth sending of a segment (12.6 s after the first) in a reply time of 4 s.
inline constexpr std::uint32_t kResendGraceMs = 9000;
// Nothing announces the peer's acknowledgement: the wait looks again after this long.
inline constexpr std::uint32_t kResendLookMs = 100;

// Called when a wait's time t (since watch's start) is up: waits on while pending() holds (the
// stream's sendPending()), up to kResendGraceMs past t, pumping and calling arrived() (which
// takes in what came and tells whether the reply is complete) after each look. True once it
// is; false when nothing is pending any more or the grace is over.
bool WaitOutResends(Platform& platform, const Stopwatch& watch, std::uint32_t t,
                    const std::function<bool()>& pending, const std::function<bool()>& arrived);

} // namespace pyx
