// The chip updater's command line: "-boot", "-com n" and "-ip fTCPServer TCPPort TCPServPort
// address", case-insensitive, with or without the dash, and the choice of automatic mode.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace pyx::chip {

struct ChipCommandLine {
    bool rewrite = false; // "boot" among tokens 1 to 3

    // "com": the number token (trimmed, lower case) when it was not empty.
    std::optional<std::string> comToken;
    int comNumber = 0; // its value; 0 for a device path given instead of a number

    // "ip": the group's values when it was found.
    bool ipFound = false;
    int fTCPServer = 0, TCPPort = 0, TCPServPort = 0;
    std::string TCPServAddr; // lower case

    bool automatic = false;
    // Set when a number token is not a number, or a port is outside 0..65535; start-up then stops
    // with this message.
    std::string error;
};

// tokens: the program's arguments without the program itself (tokens[0] is token 1).
ChipCommandLine ParseChipCommandLine(const std::vector<std::string>& tokens);

// A COM port token names a port by number ("3") or, on platforms whose ports are device files,
// by path ("/dev/ttyUSB0"). Windows: "COM" + number. Elsewhere: the path as given, or the n-th of
// the system's serial devices (1-based, in name order); "COM" + number when there is no n-th.
std::string ComPortDeviceName(const std::string& token, const std::vector<std::string>& devices,
                              bool windows);

} // namespace pyx::chip
