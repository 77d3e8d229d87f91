// The system's per-user folders that the programs keep their own files under.
#pragma once

#include "fs/ProgramFolder.h"

#include <QString>

namespace pyx {

// The user's configuration or data folder of the platform: ~/.config and ~/.local/share on
// Linux, the roaming application-data folder (%APPDATA%) for both on Windows.
QString SystemPerUserRoot(PerUser kind);

} // namespace pyx
