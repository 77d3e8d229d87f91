// The stages of an update, in the order they run. The engine's control-firmware update runs
// Setup to Restart; the updater's sequence adds the search before and the chip stage with the
// version check after.
#pragma once

namespace pyx {

enum class RunStage {
    Search,       // the R/W is looked for and its versions read
    Setup,        // program-mode request, speed change, bit-rate matching
    IdCheck,      // the ID code check into the program/erase state
    Erase,        // the user area erased
    Write,        // the control firmware written
    Verify,       // its CRC compared
    Restart,      // the microcontroller restarted, the new ROM version read
    Chip,         // the chip updater writes the chip
    VersionCheck, // the R/W's application answers again, the CHIP version is compared
};

} // namespace pyx
