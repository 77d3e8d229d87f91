// What PYXFWUpdateLAN --help prints (also the text its manual page is made from), and the
// arguments that ask for it or for the version, answered before anything needs a display.
#pragma once

#include <QStringList>

namespace pyx::updater {

const char* UpdaterUsage();

enum class InfoRequest { None, Help, Version };
// "--help" or "-h" anywhere among the arguments asks for the usage, "--version" for the version.
InfoRequest InfoRequested(const QStringList& arguments);

} // namespace pyx::updater
