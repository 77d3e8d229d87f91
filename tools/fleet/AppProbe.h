// Asks an R/W's application for its ROM and CHIP versions over its TCP port, at whatever speed
// the XPort's serial channel runs now: the updater's own version requests and nothing else (no
// mode change, no program mode, no restart).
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

AppVersions probeApplication(Platform& platform, Ipv4 address, std::uint16_t port);

// probeApplication under the R/W's address lock (one program per R/W on this machine): an R/W
// another program works on is not asked at all, since a second connection to its XPort would
// cut that program's link.
AppVersions probeClaimed(Platform& platform, Ipv4 address, std::uint16_t port);

// Runs probeClaimed for every address, at most jobs at a time, each on a thread of its own
// with its own event loop; blocks until all have ended. The results are in the order of
// addresses.
std::vector<AppVersions> probeAll(const std::vector<Ipv4>& addresses, std::uint16_t port, int jobs);

// Starts one probe on a worker thread; done runs later on the event loop of receiver's thread.
void probeLater(QObject* receiver, Ipv4 address, std::uint16_t port,
                std::function<void(const AppVersions&)> done);

} // namespace pyx::fleet
