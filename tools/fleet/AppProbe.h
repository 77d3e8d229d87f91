// Asks an R/W's application for its ROM and CHIP versions over its TCP port: the updater's own
// version requests and nothing else (no mode change, no program mode, no restart). First at the
// speed the XPort's serial channel runs now; when the application does not answer there, as the
// updater's own search does, once more after setting the channel to 115200 bit/s (the speed the
// application always runs at: a run that failed may have left the channel at 19200).
#pragma once

#include "AddressList.h"
#include "platform/Platform.h"

#include <QObject>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace pyx::fleet {

struct AppVersions {
    std::optional<std::string> rom;
    std::optional<std::string> chip; // asked only when the ROM version came
    std::string busy; // not empty: another program of this machine works on the R/W (why)
};

// atFullSpeed: the XPort's channel is known to run at 115200 bit/s already (no second try).
AppVersions probeApplication(Platform& platform, Ipv4 address, std::uint16_t port,
                             bool atFullSpeed = false);

// probeApplication under the R/W's address lock (one program per R/W on this machine): an R/W
// another program works on is not asked at all, since a second connection to its XPort would
// cut that program's link.
AppVersions probeClaimed(Platform& platform, Ipv4 address, std::uint16_t port,
                         bool atFullSpeed = false);

// Runs probeClaimed for every address (with whether its channel runs at 115200 bit/s already),
// at most jobs at a time, each on a thread of its own with its own event loop; blocks until all
// have ended. The results are in the order of addresses.
std::vector<AppVersions> probeAll(const std::vector<std::pair<Ipv4, bool>>& addresses,
                                  std::uint16_t port, int jobs);

// Starts one probe on a worker thread; done runs later on the event loop of receiver's thread.
void probeLater(QObject* receiver, Ipv4 address, std::uint16_t port,
                std::function<void(const AppVersions&)> done);

} // namespace pyx::fleet
