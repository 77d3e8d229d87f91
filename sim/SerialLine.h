// The R/W's serial line between the control microcontroller and the hosts on it (the XPort's
// serial channel and, in the program, a pseudo-terminal): 8N1 framing, 10 bit times a byte at the
// sending end's speed. A receiver at another speed than the sender's gets garbled bytes.
#pragma once

#include "SimClock.h"

#include "platform/Platform.h"

#include <functional>

namespace pyx::sim {

int linkSpeedCodeOfBaud(int baud); // 9600 → 0 ... 115200 → 4, else -1
// What a receiver at rxBaud makes of bytes sent back to back at txBaud (8N1 framing).
pyx::Bytes uartReceive(const pyx::Bytes& sent, int txBaud, int rxBaud);

// Line time of n bytes at baud, in milliseconds.
inline double lineMs(std::size_t n, int baud) {
    return double(n) * 10000.0 / double(std::max(baud, 300));
}

// The microcontroller's receiving end of the line.
class McuLine {
public:
    virtual ~McuLine() = default;
    // Bytes a host sent back to back at baud, the last of them through at the moment end.
    virtual void lineIn(const pyx::Bytes& bytes, int baud, double end) = 0;
};

// A host on the line besides the XPort: it hears what the microcontroller sends.
class LineHost {
public:
    virtual ~LineHost() = default;
    // Bytes the microcontroller sent at baud, through now.
    virtual void fromMcu(const pyx::Bytes& bytes, int baud) = 0;
};

// A host's transmitter towards the microcontroller: runs go out back to back and arrive in order.
class LineSender {
public:
    using Arrival = std::function<void(const pyx::Bytes&, int baud, double end)>;

    // fast: no line time. wireMs adds up the line time of every run.
    LineSender(SimClock& clock, const bool& fast, double& wireMs)
        : clock_(clock), fast_(fast), wireMs_(wireMs) {}

    // A power-on: nothing is on the way.
    void reset() {
        busyUntil_ = 0;
        pending_ = 0;
    }
    // The transmitter starts afresh; runs already on the way still arrive (or are dropped by
    // their arrival).
    void restart() { busyUntil_ = 0; }
    void send(pyx::Bytes bytes, int baud, Arrival arrive) {
        const double t = clock_.now();
        const double start = std::max(t, busyUntil_);
        const double dur = fast_ ? 0.0 : lineMs(bytes.size(), baud);
        busyUntil_ = start + dur;
        wireMs_ += dur;
        const double end = busyUntil_;
        // Bytes that are through within the millisecond arrive at once (the receiver works on
        // their ideal time), unless earlier ones are still on the way.
        if (end - t < 1.0 && pending_ == 0) return arrive(bytes, baud, end);
        ++pending_;
        clock_.at(end, [this, bytes = std::move(bytes), baud, end, arrive = std::move(arrive)] {
            --pending_;
            arrive(bytes, baud, end);
        });
    }

private:
    SimClock& clock_;
    const bool& fast_;
    double& wireMs_;
    double busyUntil_ = 0;
    int pending_ = 0;
};

} // namespace pyx::sim
