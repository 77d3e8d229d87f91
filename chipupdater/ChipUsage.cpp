#include "ChipUsage.h"

namespace pyx::chip {

const char* ChipUsage() {
    return "NAME\n"
           "    PYXCHIPFWUpdateLAN - write the firmware of a PYX R/W's internal chip\n"
           "\n"
           "SYNOPSIS\n"
           "    PYXCHIPFWUpdateLAN [-BOOT] [-COM n|PATH] [-IP fTCPServer TCPPort TCPServPort "
           "address]\n"
           "    PYXCHIPFWUpdateLAN --help | -h | --version\n"
           "\n"
           "DESCRIPTION\n"
           "    PYXFWUpdateLAN carries this program, writes it out and starts it with the R/W's\n"
           "    address after it has written the control firmware (automatic mode: the write\n"
           "    starts by itself and the program ends after it). Started by hand without -IP it\n"
           "    asks for the R/W's address in its TCP/IP dialog and writes the chip when\n"
           "    実行(&E) is pressed (interactive mode). Option words are read in any case, with\n"
           "    or without the dash.\n"
           "\n"
           "OPTIONS\n"
           "    -BOOT\n"
           "        Among the first three arguments: rewrite mode. A chip left half-written by\n"
           "        a failed write is restarted and written again block by block.\n"
           "    -COM n|PATH\n"
           "        The serial port, by number or, on Linux, by device path, whose frames reach\n"
           "        the R/W instead of the TCP link.\n"
           "    -IP fTCPServer TCPPort TCPServPort address\n"
           "        Automatic mode with these link settings: fTCPServer 0 connects to the R/W at\n"
           "        address, port TCPServPort; any other value listens on TCPServPort for the R/W\n"
           "        to connect. TCPPort is carried along and not used.\n"
           "    --help, -h\n"
           "        Prints this text.\n"
           "    --version\n"
           "        Prints the program's version.\n"
           "\n"
           "FILES\n"
           "    PYXCHIPFWUpdateLAN.ini beside the program when it lies in a folder of its user's\n"
           "    own, otherwise ~/.config/OSKEVA/PYXCHIPFWUpdateLAN/PYXCHIPFWUpdateLAN.ini: the\n"
           "    link settings, saved at every start.\n"
           "\n"
           "EXIT STATUS\n"
           "    2 when the start was refused (a bad command line, a port that does not open,\n"
           "    an R/W another program works on; the reason is printed), otherwise 0.\n"
           "    PYXFWUpdateLAN judges the write by the versions the R/W reports afterwards.\n";
}

ChipInfoRequest ChipInfoRequested(const std::vector<std::string>& arguments) {
    for (const std::string& a : arguments)
        if (a == "--help" || a == "-h") return ChipInfoRequest::Help;
    for (const std::string& a : arguments)
        if (a == "--version") return ChipInfoRequest::Version;
    return ChipInfoRequest::None;
}

} // namespace pyx::chip
