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
};

AppVersions probeApplication(Platform& platform, Ipv4 address, std::uint16_t port);

// Runs probeApplication for every address, at most jobs at a time, each on a thread of its own
// with its own event loop; blocks until all have ended. The results are in the order of
// addresses.
std::vector<AppVersions> probeAll(const std::vector<Ipv4>& addresses, std::uint16_t port, int jobs);

// Starts one probe on a worker thread; done runs later on the event loop of receiver's thread.
void probeLater(QObject* receiver, Ipv4 address, std::uint16_t port,
                std::function<void(const AppVersions&)> done);

} // namespace pyx::fleet
