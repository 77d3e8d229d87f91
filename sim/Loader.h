// The loader in the top 16 KiB of the control microcontroller's flash, and what it and an
// inspection of the device read from the memories.
#pragma once

#include "DeviceMemory.h"

#include <cstdint>
#include <string>

namespace pyx::sim {

// What runs on the microcontroller.
enum class McuRuns { Application, BootProgram, Nothing };

struct Inspection {
    const DeviceMemory& mem;

    std::string romVersion() const;  // 9 characters from the flash, empty when not readable
    std::string chipVersion() const; // 9 characters from the chip memory, empty when not readable
    std::uint16_t romCrc() const;    // ImageCRC over FFFC0000h-FFFFBFFFh
    std::uint16_t romTopCrc() const; // the same CRC over FFFFC000h-FFFFFFFFh
    std::uint16_t chipCrc() const;   // CRC-16/X-25 over 0000h-F577h
    // The loader's test: the application's product block, which an update programs last and an
    // erasure (top down) removes first, carries its marker and a readable version.
    bool appIntact() const;
    bool loaderIntact() const; // the top 16 KiB hold a reset vector
    int speedCode() const;     // the XPort channel's LinkSpeedCode, -1 for another speed
    std::string report() const;
};

// At a reset: with the boot request (taken at power-up only) the microcontroller waits in boot
// mode whatever the flash holds. Otherwise the reset vector starts the loader, which starts the
// application when it is intact and else the boot program; without a reset vector (the top
// erased by a rewrite that did not finish) nothing runs at all.
McuRuns loaderChoice(const DeviceMemory& mem, bool bootRequest);

} // namespace pyx::sim
