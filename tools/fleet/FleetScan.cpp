#include "FleetScan.h"

#include "AppProbe.h"
#include "LinkSpeed.h"

namespace pyx::fleet {

bool scanDevices(Platform& platform, const std::vector<Ipv4>& addresses, std::uint16_t tcpPort,
                 int jobs, std::vector<DeviceScan>& devices) {
    devices.clear();
    XPortSweep sweep(platform);
    if (!sweep.run(addresses)) return false;
    std::vector<std::pair<Ipv4, bool>> withXPort; // and whether its channel runs at 115200
    for (Ipv4 a : addresses) {
        DeviceScan d;
        d.address = a;
        d.xport = sweep.answers().at(a);
        if (d.xport.answered) withXPort.emplace_back(a, d.xport.speedCode == kSpeed115200);
        devices.push_back(d);
    }
    const std::vector<AppVersions> versions = probeAll(withXPort, tcpPort, jobs);
    std::size_t k = 0;
    for (DeviceScan& d : devices) {
        if (!d.xport.answered) continue;
        d.rom = versions[k].rom;
        d.chip = versions[k].chip;
        d.busy = versions[k].busy;
        ++k;
    }
    return true;
}

} // namespace pyx::fleet
