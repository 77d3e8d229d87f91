// Starting the platform's network settings tool (NetworkSettingsCommand) as a process of its own.
#pragma once

namespace pyx {

// BtNetworkClick: starts the platform's network settings tool beside the dialog, if there is one;
// returns whether something was started.
bool BtNetworkClick();

} // namespace pyx
