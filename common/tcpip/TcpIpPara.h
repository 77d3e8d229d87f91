// The R/W link settings that both programs keep, edit in their TCP/IP dialog, store in their
// settings file and pass on the chip updater's command line.
#pragma once

#include <string>

namespace pyx {

struct tagTCPIPPara {
    int TCPPort = 0;         // carried along; the links do not use it
    int fTCPServer = 0;      // 0 = the PC connects to the R/W; otherwise the PC listens
    int TCPServPort = 0;     // TCP port of the link
    std::string TCPServAddr; // the R/W's address as entered (dotted IPv4 text normally)
};

} // namespace pyx
