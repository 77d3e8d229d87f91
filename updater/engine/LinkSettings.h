// The two settings records the engine carries: the R/W link settings (tagTCPIPPara, shared with
// the chip updater) and its copy of the main window's microcontroller and serial settings.
#pragma once

#include "tcpip/TcpIpPara.h"

#include <cstdint>
#include <string>

namespace pyx {

// The writer settings, fields in the settings file's order. The engine uses teibai1, teibai2,
// freq, BPSspeed, fCPUType and fROMSize; the rest is carried.
struct tagRS232CPara {
    std::int32_t Port = 0;
    std::int32_t BaudRate = 115200;
    std::int32_t ParityBits = 0;
    std::int32_t FlowCont = 0;
    std::int32_t BpsMode = 4;
    std::uint8_t teibai1 = 4;
    std::uint8_t teibai2 = 2;
    float freq = 13.56f;
    std::int32_t BPSspeed = 115200;
    std::int32_t fCPUType = 5;
    std::int32_t fROMSize = 11;
};

} // namespace pyx
