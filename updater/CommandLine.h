// The updater's command line: an optional first argument "boot"/"-boot" (rewrite mode, read by
// the engine itself), and the options of the unattended mode and the console.
#pragma once

#include <QString>
#include <QStringList>

#include <optional>
#include <string>
#include <vector>

namespace pyx::updater {

// How an unattended run reports: log lines for a person, or JSON lines for a program.
enum class ProgressFormat { Text, Json };

struct CommandLine {
    bool rewrite = false; // first argument "boot" or "-boot", any case, blanks trimmed
    bool autoRun = false; // --auto: one update without dialogs, then exit
    bool console = false; // --console: the boot-command menus are shown
    bool verbose = false; // --verbose: debug, transmit and receive lines as well
    std::optional<QString> addr;
    std::optional<int> port;
    QString logFile;
    ProgressFormat progress = ProgressFormat::Text; // --progress=text|json
    QString error;                                  // not empty when the arguments are wrong
};

// arguments without the program name.
CommandLine parseCommandLine(const QStringList& arguments);

// The arguments as the engine takes them (UTF-8).
std::vector<std::string> argumentStrings(const QStringList& arguments);

// Whether the first argument selects rewrite mode.
bool firstArgumentSelectsRewrite(const QStringList& arguments);

// Dotted IPv4 text with four octets 0..255, rewritten the way the TCP/IP dialog writes it
// (decimal, no leading zeros); nothing when the text is not such an address.
std::optional<QString> normalisedAddress(const QString& text);

} // namespace pyx::updater
