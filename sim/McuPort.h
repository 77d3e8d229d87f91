// What the control microcontroller's firmware (the RX boot program or the R/W application) sees
// of the device around it: the serial line, the memories, the keys, the faults to play.
#pragma once

#include "DeviceMemory.h"

#include "keys/DeploymentKeys.h"
#include "platform/Platform.h"

#include <string>

namespace pyx::sim {

// How an exchange is to be answered, after the fault book has had its say.
enum class Answer {
    Normal,
    Nak,     // a negative reply instead of the positive one
    Corrupt, // the reply with a wrong checksum, CRC or acknowledgement byte
    None,    // nothing at all: the exchange is not carried out (silence, drop, power cut)
};

class McuPort {
public:
    virtual ~McuPort() = default;
    // Counts one exchange of place and says how to answer it. Silence, drop, power cut and slow
    // replies are carried out by the port itself.
    virtual Answer exchange(const std::string& place) = 0;
    // Whether the enter command being answered is to demand an ID code.
    virtual bool demandIdCode() = 0;
    // The firmware works for ms (flash erase, programming...) before what it sends next.
    virtual void busy(double ms) = 0;
    // Sends bytes on the serial line at the microcontroller's present speed.
    virtual void send(const pyx::Bytes& bytes) = 0;
    // The microcontroller's serial speed from now on; replies already sent keep theirs.
    virtual void setBaud(int bitsPerSecond) = 0;
    // The serial speed from the moment what was sent has gone out and one bit time more at the
    // present speed has passed (a bit rate changed after its acknowledgement).
    virtual void setBaudAfterSent(int bitsPerSecond) = 0;
    // After what was sent has gone out: the application hands over to the boot program.
    virtual void enterBootMode() = 0;
    // After what was sent has gone out: the microcontroller restarts through its loader.
    virtual void restart() = 0;
    virtual DeviceMemory& memory() = 0;
    virtual const pyx::DeploymentKeys& keys() const = 0;
    // A pseudo-random number (chip challenges).
    virtual std::uint32_t random() = 0;
    virtual bool logging() const = 0;
    virtual void log(const std::string& line) = 0;
};

// Firmware that consumes bytes from the serial line.
class Firmware {
public:
    virtual ~Firmware() = default;
    virtual void receive(const std::uint8_t* data, std::size_t n) = 0;
    // While it measures the host's bit rate, the firmware takes each byte together with the rate
    // it was sent at (the width of its bits) instead of through its own receiver.
    virtual bool measuringBitRate() const { return false; }
    virtual void receiveMeasured(std::uint8_t, int /*baud*/) {}
};

} // namespace pyx::sim
