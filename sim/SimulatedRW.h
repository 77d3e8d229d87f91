// The simulated R/W: the board with the RX231 control microcontroller (its loader, boot program
// and application firmware, Loader.h, BootProgram.h, RWApplication.h), the internal chip
// (Chip.h), the memories (DeviceMemory.h), and the XPort network module on the microcontroller's
// serial line (XPort.h, SerialLine.h). This unit puts them together: power, the
// microcontroller's serial port, faults.
//
// Event-driven code written only against pyx::Platform, so the same device runs on a node of a
// VirtualWorld (tests) and on QtPlatform (the program pyx-rw-sim).
#pragma once

#include "Faults.h"
#include "Loader.h"
#include "SerialLine.h"
#include "XPort.h"

#include "keys/DeploymentKeys.h"
#include "platform/Platform.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace pyx::sim {

struct SimConfig {
    std::string address = "127.0.0.2";
    std::uint16_t tcpPort = 9004, udpPort = 30718;
    // The XPort's active connect mode: it connects to this IPv4 address and port itself.
    std::string connectHost;
    std::uint16_t connectPort = 0;
    int xportRestartMs = kXPortRestartMs; // the XPort's restart after a configuration write
    std::optional<std::array<std::uint8_t, 6>> mac; // the XPort's MAC; none: from the address
    // The microcontroller's own times (DeviceTiming.h gives the usual ones): from a restart until
    // the application listens, until the boot program listens, and a factor on every flash and
    // chip working time. Real devices differ from one to the next within a range.
    int appStartMs = kAppStartMs, bootEntryMs = kBootEntryMs;
    // The 00h bytes the boot program's bit-rate measurement takes before it answers (1 to 30).
    int matchZeros = kMatchZeros;
    double busyScale = 1.0;
    bool fast = false; // false: line timing (10 bit times a byte) and the device's own busy times
    bool boot = false; // power up waiting in boot mode
    pyx::DeploymentKeys keys = pyx::DeploymentKeys::current();
    bool requireIdCode = false; // the boot program demands one of the keys' ID codes
    std::vector<Fault> faults;
    std::string stateDir; // empty: memory only; else persistent state, always current on disk
    // Firmware of a factory-fresh R/W (a new state folder) instead of the generated older pair:
    // flash contents from FFFC0000h, chip memory from 0000h; empty: the older pair.
    std::vector<std::uint8_t> factoryFlash, factoryChip;
    bool verbose = false;
    std::function<void(const std::string&)> logSink; // exchange log
    std::function<void()> onPowerCut;                // called after a power-cut fault
};

class SimulatedRW {
public:
    SimulatedRW(pyx::Platform& platform, SimConfig config);
    ~SimulatedRW();
    SimulatedRW(const SimulatedRW&) = delete;
    SimulatedRW& operator=(const SimulatedRW&) = delete;

    // Power up: loads the state, binds UDP on address:udpPort (address sharing), listens on
    // address:tcpPort; the loader starts the application or the boot program. False (with
    // lastError()) when the state cannot be loaded or a port cannot be had.
    bool start();
    void stop();
    // A real power cycle: memories kept, everything volatile lost, the loader decides again.
    bool powerCycle();
    // Plays a fault now, at whatever moment (in the middle of a frame, during a restart), not at
    // an exchange: PowerCut (as the fault does, onPowerCut included), Drop (the XPort closes its
    // TCP connection) or XPortMute. Other kinds belong to an exchange and do nothing here.
    void inject(FaultKind kind);
    const std::string& lastError() const;
    bool running() const;
    bool poweredOff() const; // after a power-cut fault, until powerCycle()
    bool inBootMode() const; // the microcontroller runs its boot program
    McuRuns mcuRuns() const; // what runs on the microcontroller now

    // A further host on the microcontroller's serial line (a pseudo-terminal); null detaches it.
    // It hears what the microcontroller sends, and sends to it with lineHostSend().
    void attachLineHost(LineHost* host);
    // Bytes from the attached host, back to back at baud from now.
    void lineHostSend(pyx::Bytes bytes, int baud);

    // Inspection (what `pyx-rw-sim --inspect` prints).
    std::string romVersion() const;  // 9 characters from the flash, empty when not readable
    std::string chipVersion() const; // 9 characters from the chip memory, empty when not readable
    std::uint16_t romCrc() const;    // ImageCRC over FFFC0000h-FFFFBFFFh
    std::uint16_t romTopCrc() const; // the same CRC over FFFFC000h-FFFFFFFFh
    std::uint16_t chipCrc() const;   // CRC-16/X-25 over 0000h-F577h
    bool appIntact() const;          // the loader would start the application
    bool loaderIntact() const;       // the top 16 KiB hold a reset vector
    bool chipIntact() const;         // the chip holds a whole image and reports its version
    int xportSpeedCode() const;      // 0-4 (9600 ... 115200 bit/s), -1 for another speed
    const std::vector<std::uint8_t>& flash() const;      // 256 KiB, index 0 = FFFC0000h
    const std::vector<std::uint8_t>& chipMemory() const; // 64 KiB from 0000h

    // Exchanges seen per place since construction (power cycles included).
    int count(const std::string& place) const;

    // Time the device itself spent working (flash erase and programming, CRC, chip writes...)
    // and time its serial line was busy carrying bytes (both directions), in milliseconds since
    // construction. Zero in fast mode. The floor of an exchange sequence is their sum.
    double busyMs() const;
    double wireMs() const;
    // Configuration records the XPort module has taken (each restarts the module as a whole),
    // and the time those restarts took, in milliseconds.
    int xportConfigWrites() const;
    double xportRestartMs() const;
    // From a restart until the application listens again: the boot entry and the application's
    // start, as this device's timing has them.
    int appRestartMs() const;

    // Inspection of a state folder without running a device; false when it cannot be read.
    static bool inspect(const std::string& stateDir, std::string& report, std::string& error);

    struct Impl;

private:
    std::unique_ptr<Impl> d_;
};

} // namespace pyx::sim
