#include "SerialDevices.h"

#include <QSerialPortInfo>

#include <algorithm>

namespace pyx::chip {

std::vector<std::string> SystemSerialDevices() {
    std::vector<std::string> out;
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts())
        out.push_back(info.systemLocation().toStdString());
    std::sort(out.begin(), out.end());
    return out;
}

} // namespace pyx::chip
