// The R/W's serial line as a pseudo-terminal (Linux): what the control microcontroller sends comes
// out of it, what is written to it goes to the microcontroller. It honours the line speed that
// whoever opened it set: at a speed other than the microcontroller's the bytes arrive garbled,
// as on a real line. A symbolic link gives it a stable name.
#pragma once

#include "SimulatedRW.h"

#include <QObject>
#include <QTimer>

#include <memory>
#include <string>

class QSocketNotifier;

namespace pyx::sim {

class PseudoTerminal : public LineHost {
public:
    explicit PseudoTerminal(SimulatedRW& rw);
    ~PseudoTerminal() override;
    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;

    // Opens the pair, makes linkPath a symbolic link to its terminal (replacing an earlier link,
    // never another file) and joins the line. False with error.
    bool open(const std::string& linkPath, std::string& error);
    const std::string& terminalName() const { return name_; }

    void fromMcu(const pyx::Bytes& bytes, int baud) override;

private:
    int lineSpeed() const; // bit/s the opener set, 0 when unknown
    void onReadable();
    void checkOpened(); // nobody has the terminal open: wait until someone does

    SimulatedRW& rw_;
    int master_ = -1;
    std::string name_, link_;
    bool opened_ = false; // someone has the terminal open
    std::unique_ptr<QSocketNotifier> notifier_;
    QTimer poll_;
};

// termios speed constant → bit/s (0 for one that is not a plain rate).
int termiosSpeedToBaud(unsigned speed);

} // namespace pyx::sim
