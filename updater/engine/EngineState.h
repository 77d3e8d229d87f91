// The engine's state that the main window reads and sets, shared by the engine's parts.
#pragma once

#include "LinkSettings.h"

#include <string>

namespace pyx {

struct EngineState {
    // Link settings; the TCP/IP dialog edits them.
    tagTCPIPPara TCPIPPara;
    // The copy of the main window's settings record, refreshed when the settings dialog is
    // confirmed.
    tagRS232CPara RS232CPara;

    // Display flags (0/1): unforced log lines, transmit dumps, receive dumps.
    int fDispDebugInfo = 0;
    int fDispTxInfo = 1;
    int fDispRecInfo = 1;

    // 1: the microcontroller is taken to wait in boot mode already; the whole ROM is rewritten.
    int RewriteMode = 0;

    // What the R/W reported and whether it was found.
    bool Ready = false;
    bool ChipAnswered = false;
    std::string RomVersion;
    std::string ChipVersion;
    std::string StatusText;
    // The R/W was not found, and its microcontroller waits in its boot program: a write in
    // rewrite mode reaches it (the log has said so).
    bool WaitsForRewrite = false;
    // Speed code (LinkSpeed) of the XPort channel at which the R/W was found; -1 until determined.
    int LinkSpeedCode = -1;

    // Deployment settings: the two 16-byte ID codes in their order of trial and the 9-character
    // program-mode access code. Never logged.
    std::string IdCode1;
    std::string IdCode2;
    std::string ProgModeCode;

    // The XPort's UDP configuration port (its own and the one the engine binds).
    int XPortUdpPort = 30718;
    // The last XPort speed change found another program holding that port, so that the XPort's
    // replies could not reach the engine (the log has named it).
    bool XPortPortTaken = false;
};

} // namespace pyx
