// The climb from waiting in boot mode to the program/erase state: bit-rate matching, device and
// clock selection, the new bit rate, and the ID code check.
#pragma once

#include "BootCommands.h"

#include <string>

namespace pyx {

class BootSequence {
public:
    BootSequence(EngineLink& link, BootCommands& cmd) : link_(link), cmd_(cmd) {}

    // The most 00h bytes the bit-rate matching sends before it gives up.
    static constexpr int kMatchZerosMax = 30;

    // normalMode: the main window's fCpuProg.
    bool AdjustBitRate(bool normalMode);
    bool BootSetup(const std::string& deviceCode, bool normalMode);
    bool EnterProgState(bool normalMode);
    bool TryIdCodes(bool first);
    bool TryIdCode(bool which);

private:
    // Waits until any byte arrives or the deadline tick passes (the matching windows do not
    // use the shared stopwatch).
    bool WaitAnyByteUntil(std::uint32_t deadlineTick);
    EngineLink& link_;
    BootCommands& cmd_;
};

} // namespace pyx
