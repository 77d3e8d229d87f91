// File permissions as a user meets them, also when the tests run as root (as CI runs them): root
// reads a file of mode 000 and writes into any folder, so a check of an unreadable or read-only
// file runs as the unprivileged user "nobody" instead. In-process code runs in a child process
// that drops its rights; a program runs under setpriv.
#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <grp.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace pyx::test {

inline constexpr uid_t kNobody = 65534;
inline constexpr gid_t kNogroup = 65534;

inline bool runningAsRoot() {
    return geteuid() == 0;
}

// Runs body in a child process, as "nobody" when the tests run as root. True when body returned
// true; false when it returned false, or the child could not drop its rights or died.
inline bool asUnprivileged(const std::function<bool()>& body) {
    const pid_t child = fork();
    if (child < 0) return false;
    if (child == 0) {
        if (runningAsRoot() && (setgroups(0, nullptr) != 0 || setgid(kNogroup) != 0 ||
                                setuid(kNobody) != 0 || setuid(0) == 0))
            _exit(3); // still privileged: the check would prove nothing
        _exit(body() ? 0 : 1);
    }
    int status = 0;
    if (waitpid(child, &status, 0) != child) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Hands a file or folder to the user the checks run as (root's own files stay root's otherwise).
inline bool giveToUnprivileged(const QString& path) {
    if (!runningAsRoot()) return true;
    return chown(path.toLocal8Bit().constData(), kNobody, kNogroup) == 0;
}

// The command that starts program as "nobody" when the tests run as root; program itself
// otherwise. Returns the program to start and sets args to its arguments.
inline QString unprivilegedCommand(const QString& program, QStringList& args) {
    if (!runningAsRoot()) return program;
    args = QStringList{"--reuid=nobody", "--regid=nogroup", "--clear-groups", "--", program} + args;
    return QStringLiteral("setpriv");
}

} // namespace pyx::test
