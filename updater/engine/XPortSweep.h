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
    // Addresses asked before the event loop gets a turn: the replies to a burst are taken in
    // before the next goes out, so a long list's replies never pile up in the socket (which
    // drops what it cannot hold).
    static constexpr std::size_t kBurst = 16;
    // Halfway through the reply time, an address that has not answered yet is asked once more
    // (a reply lost on the way, a module slow to answer on a busy machine); the sweep still ends
    // one reply time after its first round.
    static constexpr std::uint32_t kAskAgainMs = 500;
    // What the sweep's socket may hold of replies not yet taken in, where the system allows it.
    static constexpr int kReceiveBufferBytes = 4 << 20;

    explicit XPortSweep(Platform& platform, std::uint16_t xportPort = 30718)
        : platform_(platform), xportPort_(xportPort) {}

    // Asks every address (IPv4 values, tcpip/Ipv4.h), those silent halfway through once more,
    // and waits one reply time after the last request of the first round (less when every
    // address has answered all three). False when no UDP port could be had.
    bool run(const std::vector<std::uint32_t>& addresses);
    const std::map<std::uint32_t, XPortAnswer>& answers() const { return answers_; }

private:
    void onDatagram(const Datagram& d);
    // Sends the three queries to each address, taking replies in between bursts.
    void ask(UdpEndpoint& udp, const std::vector<std::uint32_t>& addresses);

    Platform& platform_;
    std::uint16_t xportPort_;
    std::map<std::uint32_t, XPortAnswer> answers_;
    std::map<std::uint32_t, int> seen_; // reply codes seen per address, as bits
};

} // namespace pyx
