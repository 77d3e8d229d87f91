#include "ProcessGroup.h"

#include <QProcess>

#include <sys/resource.h>
#include <unistd.h>

namespace pyx::fleet {

void StartInOwnGroup(QProcess& process) {
    process.setChildProcessModifier([] { ::setpgid(0, 0); });
}

std::pair<double, double> childrenUsage() {
    rusage ru{};
    if (getrusage(RUSAGE_CHILDREN, &ru) != 0) return {0, 0};
    auto secs = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return {secs(ru.ru_utime) + secs(ru.ru_stime), double(ru.ru_maxrss) / 1024.0};
}

} // namespace pyx::fleet
