#include "Usage.h"

namespace pyx::updater {

const char* UpdaterUsage() {
    return "NAME\n"
           "    PYXFWUpdateLAN - update the firmware of a PYX R/W over the LAN\n"
           "\n"
           "SYNOPSIS\n"
           "    PYXFWUpdateLAN [-boot] [--console]\n"
           "    PYXFWUpdateLAN [-boot] --auto [--addr A] [--port P] [--verbose] [--log-file F]\n"
           "                   [--progress=text|json]\n"
           "    PYXFWUpdateLAN --carried\n"
           "    PYXFWUpdateLAN --help | -h | --version\n"
           "\n"
           "DESCRIPTION\n"
           "    Started plainly, it asks for the R/W's address in its TCP/IP dialog, finds the\n"
           "    R/W and shows its ROM and CHIP versions; Ctrl+U (or the tool button, or F9 in\n"
           "    the log) writes the control firmware it carries, then starts the chip updater\n"
           "    (PYXCHIPFWUpdateLAN) it carries, and judges the update by the versions the R/W\n"
           "    reports afterwards.\n"
           "\n"
           "OPTIONS\n"
           "    -boot, boot\n"
           "        First argument only, any case: rewrite mode. The R/W's control\n"
           "        microcontroller waits in its boot program after a failed write; the search\n"
           "        is skipped and the control firmware is written again.\n"
           "    --console\n"
           "        Shows the menus of single boot-mode commands.\n"
           "    --auto\n"
           "        One update without a window, for production lines and scripts: the address\n"
           "        and port act as if typed into the TCP/IP dialog, every log line goes to\n"
           "        standard output.\n"
           "    --addr A\n"
           "        The R/W's IPv4 address (default: the one in the settings file).\n"
           "    --port P\n"
           "        The R/W's TCP port, 0 to 65535 (default: the settings file's, 9004).\n"
           "    --verbose\n"
           "        Adds the debug and transmit/receive lines, and Qt's own messages.\n"
           "    --log-file F\n"
           "        Appends every log line to F with a time stamp.\n"
           "    --progress=text|json\n"
           "        json: one JSON object a line on standard output (stage, percent, version,\n"
           "        log and, last, verdict) instead of the log lines.\n"
           "    --carried\n"
           "        Prints what this build carries, one \"key: value\" a line: rom_version,\n"
           "        rom_crc, chip_version, chip_crc, manifest_sha256, key_id.\n"
           "    --help, -h\n"
           "        Prints this text.\n"
           "    --version\n"
           "        Prints the program's version.\n"
           "\n"
           "FILES\n"
           "    PYXFWUpdateLAN.ini beside the program when it lies in a folder of its user's own,\n"
           "    otherwise ~/.config/OSKEVA/PYXFWUpdateLAN/PYXFWUpdateLAN.ini: the settings.\n"
           "    PYXCHIPFWUpdateLAN/ beside the program, otherwise ~/.local/share/OSKEVA/\n"
           "    PYXFWUpdateLAN/: the chip updater the program writes out and starts.\n"
           "    ~/.local/share/OSKEVA/PYXFWUpdateLAN/logs/: the window's log of each start, every\n"
           "    line with its time stamp; the newest 30 files are kept.\n"
           "\n"
           "EXIT STATUS\n"
           "    With a window: 0. With --auto: 0 the verdict is OK, 1 it is NG, 2 the R/W was not\n"
           "    found, another program works on it, or the arguments are wrong, 3 the firmware\n"
           "    to write failed its signed manifest (nothing on the R/W was touched). --help and\n"
           "    --version: 0.\n";
}

InfoRequest InfoRequested(const QStringList& arguments) {
    for (const QString& a : arguments)
        if (a == QStringLiteral("--help") || a == QStringLiteral("-h")) return InfoRequest::Help;
    for (const QString& a : arguments)
        if (a == QStringLiteral("--version")) return InfoRequest::Version;
    return InfoRequest::None;
}

} // namespace pyx::updater
