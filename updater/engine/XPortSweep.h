// Asks many XPorts at once over their UDP configuration protocol, read-only: the identity
// query (F6h), the firmware-version query (F4h) and the configuration query (F8h). Nothing is
// ever written to a module.
//
// The requests go out from a port of the sweep's own (the module answers to the request's
// source port), not from 30718: a running update's exchanges on 30718 never see these replies
// and the sweep never sees theirs, so no lock is needed and a reply is taken only from an
// address that was asked, from its configuration port, with the code that answers the request.
//
// pyx-fleet's scan sweeps whole address lists with it; the updater asks the one R/W it did not
// find, to tell a module whose microcontroller waits in its boot program from no R/W at all.
#pragma once

#include "platform/Platform.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace pyx {

struct XPortAnswer {
    bool answered = false;        // any of the three replies came
    std::string mac;              // from the identity reply
    std::string firmware;         // the version text of F5h, else the identity's digits
    std::optional<int> speedCode; // the serial channel's speed code, from the record
};

// The firmware text of a firmware-version reply (F5h, 32 bytes, the text in its second half).
std::optional<std::string> ParseFirmwareVersion(std::size_t length, const std::uint8_t* bytes);

class XPortSweep {
public:
    // One reply time, as the updater's own exchange waits.
    static constexpr std::uint32_t kReplyWaitMs = 1000;
    // Requests sent before the event loop gets a turn.
    static constexpr std::size_t kBurst = 64;

    explicit XPortSweep(Platform& platform, std::uint16_t xportPort = 30718)
        : platform_(platform), xportPort_(xportPort) {}

    // Asks every address (IPv4 values, tcpip/Ipv4.h) and waits one reply time after the last
    // request (less when every module that answered has answered all three). False when no UDP
    // port could be had.
    bool run(const std::vector<std::uint32_t>& addresses);
    const std::map<std::uint32_t, XPortAnswer>& answers() const { return answers_; }

private:
    void onDatagram(const Datagram& d);

    Platform& platform_;
    std::uint16_t xportPort_;
    std::map<std::uint32_t, XPortAnswer> answers_;
    std::map<std::uint32_t, int> seen_; // reply codes seen per address, as bits
};

} // namespace pyx
