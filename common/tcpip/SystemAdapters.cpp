#include "tcpip/SystemAdapters.h"

#include <QHostAddress>
#include <QNetworkInterface>

namespace pyx {

std::vector<IpAdapter> SystemAdapterSource::adapters() const {
    std::vector<IpAdapter> out;
    for (const QNetworkInterface& itf : QNetworkInterface::allInterfaces()) {
        for (const QNetworkAddressEntry& entry : itf.addressEntries()) {
            bool ok = false;
            const quint32 a = entry.ip().toIPv4Address(&ok);
            if (!ok || entry.ip().protocol() != QAbstractSocket::IPv4Protocol) continue;
            if (a == kIpv4Loopback) continue;
            bool maskOk = false;
            const quint32 m = entry.netmask().toIPv4Address(&maskOk);
            out.push_back({a, maskOk ? m : 0u});
        }
    }
    return out;
}

} // namespace pyx
