// Windows has no pseudo-terminals: pyx-rw-sim offers its serial line there only through its
// socket (--connect), and --pty is refused with a reason.
#include "PseudoTerminal.h"

#include <QSocketNotifier>

namespace pyx::sim {

PseudoTerminal::PseudoTerminal(SimulatedRW& rw) : rw_(rw) {}

PseudoTerminal::~PseudoTerminal() = default;

bool PseudoTerminal::open(const std::string&, std::string& error) {
    error = "--pty: this system has no pseudo-terminals";
    return false;
}

void PseudoTerminal::checkOpened() {}

int PseudoTerminal::lineSpeed() const {
    return 0;
}

void PseudoTerminal::onReadable() {}

void PseudoTerminal::fromMcu(const pyx::Bytes&, int) {}

int termiosSpeedToBaud(unsigned) {
    return 0;
}

} // namespace pyx::sim
