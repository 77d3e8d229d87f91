#include "SerialLine.h"

#include <cmath>

namespace pyx::sim {

int linkSpeedCodeOfBaud(int baud) {
    switch (baud) {
    case 9600:
        return 0;
    case 19200:
        return 1;
    case 38400:
        return 2;
    case 57600:
        return 3;
    case 115200:
        return 4;
    default:
        return -1;
    }
}

pyx::Bytes uartReceive(const pyx::Bytes& sent, int txBaud, int rxBaud) {
    if (txBaud == rxBaud || sent.empty()) return sent;
    if (txBaud <= 0 || rxBaud <= 0) return {};
    // Time in bit times of the sender: each byte is a start bit (low), 8 data bits from the
    // least significant one and a stop bit (high); the line idles high.
    const double r = double(txBaud) / double(rxBaud); // one receiver bit in sender bits
    const double nbits = double(sent.size() * 10);
    auto level = [&](double t) -> int {
        if (t < 0 || t >= nbits) return 1;
        const auto i = std::size_t(t);
        const std::size_t pos = i % 10;
        if (pos == 0) return 0;
        if (pos == 9) return 1;
        return (sent[i / 10] >> (pos - 1)) & 1;
    };
    pyx::Bytes out;
    double t = 0;
    for (;;) {
        // The receiver waits for a falling edge; edges lie on the sender's bit boundaries.
        auto k = std::size_t(std::ceil(t));
        while (double(k) < nbits && !(level(double(k)) == 0 && level(double(k) - 0.5) == 1)) ++k;
        if (double(k) >= nbits) break;
        const double t0 = double(k);
        if (level(t0 + 0.5 * r) != 0) { // a glitch, not a start bit
            t = t0 + 1;
            continue;
        }
        std::uint8_t v = 0;
        for (int b = 0; b < 8; ++b)
            if (level(t0 + (1.5 + b) * r)) v = std::uint8_t(v | 1 << b);
        out.push_back(v); // a framing error still delivers the byte
        t = t0 + 9.5 * r;
    }
    return out;
}

} // namespace pyx::sim
