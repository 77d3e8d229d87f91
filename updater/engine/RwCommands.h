// The R/W application's commands that the updater uses, and the search for the R/W built on
// them.
#pragma once

#include "EngineLink.h"
#include "rwframe/RwCommandFrame.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace pyx {

class RwCommands {
public:
    static constexpr std::uint32_t kTimeout = 4000;
    static constexpr std::uint32_t kProgModeTimeout = 1500;
    // The longest one try of the search takes: the link's time-out, then the probe's three
    // questions with their reply times.
    static constexpr std::uint32_t kSearchAttemptMs = EngineLink::LinkTimeout + 3 * kTimeout;
    static constexpr int kSearchAttempts = 2; // at the XPort's present speed, then at 115200

    explicit RwCommands(EngineLink& link) : link_(link) {}

    bool SetOperationMode(bool flag, std::uint8_t p1, std::uint8_t p2, std::uint8_t p3,
                          std::uint16_t w);
    bool GetRomVersion(bool log);
    // replyMs: how long to wait for the reply (shorter while the R/W is known to restart).
    bool GetChipVersion(bool log, std::uint32_t replyMs = kTimeout);
    // True on an acknowledgement and on a time-out (the boot side may take the line without an
    // answer); false when the R/W refuses.
    bool SetProgMode();
    bool RestartRW();
    bool ProbeRW();
    bool FindRW(bool show, bool quiet);
    // The application looked for as the search looks for it: answers() asked over the link at
    // the speed the XPort's channel runs now and, when it does not answer there, once more after
    // toFullSpeed() (the channel set to 115200 bit/s, the speed the application always runs at:
    // a run that failed may have left it at 19200; false = no second try).
    bool FindApplication(const std::function<bool()>& answers,
                         const std::function<bool()>& toFullSpeed);
    void CheckRW();
    bool ConnectRW();
    // After a search that did not find the R/W: whether it is the R/W whose microcontroller
    // waits in its boot program (a failed or interrupted write), which only rewrite mode can
    // write again. It is when the link to its TCP port opened and its XPort answers its
    // read-only queries while the application is silent, as pyx-fleet's scan tells it.
    bool WaitsInBootProgram();
    // The advice the log gives after the R/W was not found (the rewrite-mode line when it waits
    // in its boot program).
    static std::vector<std::string> NotFoundAdvice(bool waitsForRewrite);

private:
    // Sends frame; waits for at least n bytes (stopwatch started here).
    bool Exchange(const Bytes& frame, std::size_t n, std::uint32_t t, SecretSpan secret = {});
    // Takes the reply's bytes up to its result byte: whether the request was taken.
    bool TakeResult();
    bool GetVersion(std::uint8_t command, const rw::VersionReply& layout, std::string& out,
                    const std::string& title, const std::string& label, bool log,
                    std::uint32_t replyMs = kTimeout);
    void NotFound();

    EngineLink& link_;
};

} // namespace pyx
