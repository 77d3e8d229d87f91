#include "tcpip/NetworkTool.h"

#include "tcpip/SetIPAddrModel.h"

#include <QProcess>
#include <QStandardPaths>
#include <QStringList>

namespace pyx {

bool BtNetworkClick() {
    const auto cmd = NetworkSettingsCommand(CurrentHostOs(), [](const std::string& program) {
        return !QStandardPaths::findExecutable(QString::fromStdString(program)).isEmpty();
    });
    if (!cmd) return false;
    QStringList args;
    for (const std::string& a : cmd->arguments) args << QString::fromStdString(a);
    return QProcess::startDetached(QString::fromStdString(cmd->program), args);
}

} // namespace pyx
