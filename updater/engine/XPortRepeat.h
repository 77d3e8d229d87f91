// A request to the XPort's configuration port sent again while it goes unanswered. The queries
// and the configuration write are idempotent (a second write of the same record leaves the module
// as the first did), so a datagram lost on the way there or back costs a reply time, not the
// exchange. Each repeat is logged; the number of tries bounds the time a request may take.
#pragma once

#include "XPortUDP1.h"
#include "log/UpdaterLog.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace pyx {

struct XPortRequest {
    std::uint8_t code = 0;
    const std::uint8_t* data = nullptr; // n bytes after the header
    std::size_t n = 0;
    std::size_t replyMin = 4;               // what answers it: at least this long...
    std::optional<std::uint8_t> replyCode;  // ...and with this code, when given
};

// Tries an engine gives each request of a speed change: five reply times at most.
inline constexpr int kXPortTries = 5;

// Sends the request to host and waits for its reply (TXPortUDP::WaitDatagram); while none
// comes, sends it again, tries times in all. True once a reply came; the reply is udp's.
bool AskXPort(TXPortUDP& udp, UpdaterLog& log, const std::string& host, const XPortRequest& request,
              int tries);

// The line logged before the try-th sending of an unanswered request (try counted from 1).
std::string XPortRepeatText(int attempt, int tries);

} // namespace pyx
