// The steps of a control-firmware update around the boot-mode work: the way into the boot link,
// the restart into the written application, and the read-back of the versions. The updater's
// run, the engine tests and the benchmark all take these steps, so that what they prove is the
// sequence the updater runs.
#pragma once

#include "BootCommands.h"
#include "EngineLink.h"
#include "RwCommands.h"

#include <cstdint>
#include <functional>

namespace pyx {

class UpdateSteps {
public:
    // Each version poll asks until the R/W answers, for at most this long from its start...
    static constexpr std::uint32_t kPollWindowMs = 2000;
    // ...and while its attempt count stays within this limit.
    static constexpr int kPollLimit = 1000;
    // While the R/W restarts its application it takes no request, and one sent then is lost
    // unanswered. The wait for the restarted application therefore asks again after this long
    // without a reply, rather than waiting out a whole reply time. The application answers a
    // version request within a few milliseconds once it listens.
    static constexpr std::uint32_t kRestartAttemptMs = 250;

    UpdateSteps(EngineLink& link, BootCommands& boot, RwCommands& rw)
        : link_(link), boot_(boot), rw_(rw) {}

    // In normal mode the application is asked to restart into boot mode (false when it refuses;
    // nothing else is done then); in rewrite mode the microcontroller already waits there. The
    // boot link always starts at 19200 bit/s, whatever speed the application spoke: the XPort's
    // channel is set to it and the link reopened unless the R/W was found at that speed. The
    // receive ring is emptied after the request and again on the boot link.
    bool EnterBootLink(bool normalMode);

    // Restarts the microcontroller into the written application, waits resWaitMs, takes the link
    // to the application's 115200 bit/s unless the R/W was found at that speed, and empties the
    // receive ring.
    void RestartIntoApplication(std::uint32_t resWaitMs);

    // The polls share one attempt count across a run: attempts is taken, then incremented, for
    // every question.
    // The ROM version of the restarted application.
    bool PollRomVersion(int& attempts);
    // The CHIP version, each question with the whole reply time.
    bool PollChipVersion(int& attempts);
    // The CHIP version after the chip stage's restart of the R/W, which only waits until the
    // application answers again: short questions while another one still fits into the poll's
    // window, so that the wait ends soon after the application listens again; a silent R/W is
    // given as long as one question with the whole reply time.
    bool WaitForApplication(int& attempts);

private:
    // Calls query until it succeeds, while attempts stays within kPollLimit and less than
    // kPollWindowMs have passed since entry.
    bool PollUntil(const std::function<bool()>& query, int& attempts);

    EngineLink& link_;
    BootCommands& boot_;
    RwCommands& rw_;
};

} // namespace pyx
