// Injected faults of the simulated R/W: what goes wrong, at which exchange, and the book that
// counts exchanges per place and says which fault (if any) hits the current one.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace pyxsim {

enum class FaultKind { Silence, Nak, Corrupt, Drop, PowerCut, Slow, XPortMute, DemandIdCode };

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
// demand-idcode (any case; '-' and '_' optional). False with a message for anything else.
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

} // namespace pyxsim
