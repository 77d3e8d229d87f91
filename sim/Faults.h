// Injected faults of the simulated R/W: what goes wrong, at which exchange, and the book that
// counts exchanges per place and says which fault (if any) hits the current one.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace pyx::sim {

// What goes wrong at the chosen exchange (each fault hits exactly one exchange):
//   Silence       the exchange is ignored: nothing is carried out and nothing is answered
//   Nak           a negative reply (boot program: command XOR 80h and an error code; command
//                 frames: code "1"; bulk frames: status "1"; XPort: function code FAh); nothing
//                 is carried out
//   Corrupt       carried out, but the reply is damaged: a wrong SUM, CRC or acknowledgement
//                 byte (XPort: the datagram one byte short)
//   Drop          the XPort closes the TCP connection; the exchange is not carried out (XPort
//                 place: the datagram is ignored)
//   PowerCut      the whole R/W loses power before carrying the exchange out
//   Slow          carried out, answered kSlowReplyMs late
//   XPortMute     the XPort stops answering UDP from this exchange on, until a power cycle
//   DemandIdCode  (place "enter") the boot program demands an ID code at this transition
//   LoseByte      carried out, but one byte in the middle of the reply is lost on the line
//                 (XPort: the datagram one byte short)
//   CutMidReply   carried out, and the power fails when half of the reply is on the line
//                 (XPort: a datagram goes whole or not at all; the power fails before it)
enum class FaultKind {
    Silence,
    Nak,
    Corrupt,
    Drop,
    PowerCut,
    Slow,
    XPortMute,
    DemandIdCode,
    LoseByte,
    CutMidReply
};

// kind at the n-th exchange of place (counted from 1 since power-up of the process).
struct Fault {
    FaultKind kind;
    std::string place;
    int n = 1;
};

// The places an exchange can belong to.
const std::vector<std::string>& faultPlaces();
std::string faultKindName(FaultKind kind);

// "KIND:PLACE[:N]", KIND one of silence, nak, corrupt, drop, power-cut, slow, xport-mute,
// demand-idcode, lose-byte, cut-mid-reply (any case; '-' and '_' optional). False with a message
// for anything else.
bool parseFault(const std::string& text, Fault& out, std::string& error);

class FaultBook {
public:
    explicit FaultBook(std::vector<Fault> faults = {}) : faults_(std::move(faults)) {}

    // Counts one exchange of place and returns the fault planned for it, if any.
    const Fault* exchange(const std::string& place);
    // The fault of kind planned for the exchange just counted at place, if any.
    const Fault* plannedNow(const std::string& place, FaultKind kind) const;
    int count(const std::string& place) const;

private:
    std::vector<Fault> faults_;
    std::map<std::string, int> counts_;
};

} // namespace pyx::sim
