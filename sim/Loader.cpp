#include "Loader.h"

#include "SerialLine.h"
#include "XPort.h"

#include "checksum/Checksums.h"
#include "image/FirmwareFacts.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace pyx::sim {

namespace {

std::string hex4(std::uint16_t v) {
    char b[8];
    std::snprintf(b, sizeof b, "%04X", v);
    return b;
}

std::string printable(const std::uint8_t* p, std::size_t n) {
    std::string s(reinterpret_cast<const char*>(p), n);
    for (unsigned char c : s)
        if (c < 0x20 || c > 0x7E) return {};
    return s;
}

} // namespace

std::string Inspection::romVersion() const {
    return printable(mem.flash().data() +
                         (pyx::firmware::kRomVersionAddress - DeviceMemory::kFlashBase),
                     pyx::firmware::kVersionLength);
}

std::string Inspection::chipVersion() const {
    return printable(mem.chip().data() + pyx::firmware::kChipVersionAddress,
                     pyx::firmware::kVersionLength);
}

std::uint16_t Inspection::romCrc() const {
    return pyx::Crc16X25(mem.flash().data(), DeviceMemory::kFlashSize - DeviceMemory::kTopSize);
}

std::uint16_t Inspection::romTopCrc() const {
    return pyx::Crc16X25(mem.flash().data() + DeviceMemory::kFlashSize - DeviceMemory::kTopSize,
                         DeviceMemory::kTopSize);
}

std::uint16_t Inspection::chipCrc() const {
    return pyx::Crc16X25(mem.chip().data(), DeviceMemory::kChipImageSize);
}

bool Inspection::loaderIntact() const {
    const std::uint8_t* v = mem.flash().data() + DeviceMemory::kFlashSize - 4;
    return !std::all_of(v, v + 4, [](std::uint8_t x) { return x == 0xFF; });
}

bool Inspection::appIntact() const {
    const std::size_t at = pyx::firmware::kRomInfoAddress - DeviceMemory::kFlashBase;
    const std::size_t n = sizeof pyx::firmware::kRomInfoMarker - 1;
    return std::memcmp(mem.flash().data() + at, pyx::firmware::kRomInfoMarker, n) == 0 &&
           !romVersion().empty();
}

int Inspection::speedCode() const {
    return linkSpeedCodeOfBaud(xportBaud(mem.record()[record::kSpeed]));
}

std::string Inspection::report() const {
    std::string r;
    r += "rom_version: " + romVersion() + "\n";
    r += "chip_version: " + chipVersion() + "\n";
    r += "rom_crc: " + hex4(romCrc()) + "\n";
    r += "rom_top_crc: " + hex4(romTopCrc()) + "\n";
    r += "chip_crc: " + hex4(chipCrc()) + "\n";
    r += std::string("app_intact: ") + (appIntact() ? "yes" : "no") + "\n";
    r += std::string("chip_intact: ") + (mem.chipValid() ? "yes" : "no") + "\n";
    r += "xport_speed_code: " + std::to_string(speedCode()) + "\n";
    return r;
}

McuRuns loaderChoice(const DeviceMemory& mem, bool bootRequest) {
    const Inspection state{mem};
    if (bootRequest || (state.loaderIntact() && !state.appIntact())) return McuRuns::BootProgram;
    if (state.loaderIntact()) return McuRuns::Application;
    return McuRuns::Nothing;
}

} // namespace pyx::sim
