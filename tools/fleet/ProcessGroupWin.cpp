// Windows: a new process group does not receive the console's Ctrl+C.
#include "ProcessGroup.h"

#include <QProcess>

#include <windows.h>

namespace pyx::fleet {

void StartInOwnGroup(QProcess& process) {
    process.setCreateProcessArgumentsModifier([](QProcess::CreateProcessArguments* args) {
        args->flags |= CREATE_NEW_PROCESS_GROUP;
    });
}

// Windows keeps no account of reaped children.
std::pair<double, double> childrenUsage() {
    return {0, 0};
}

} // namespace pyx::fleet
