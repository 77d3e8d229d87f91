// What the updater carries, asked of the updater itself ("PYXFWUpdateLAN --carried"), so that the
// versions an update brings have one source: the firmware the build embedded.
#pragma once

#include "FleetModel.h"

#include <QString>

#include <string>

namespace pyx::fleet {

// The updater's "key: value" lines; rom_version and chip_version must be there and not blank.
bool parseCarried(const std::string& text, Carried& carried, std::string& error);

// Runs "updater --carried" and parses what it prints; false with the reason in error.
bool askCarried(const QString& updater, Carried& carried, std::string& error);

} // namespace pyx::fleet
