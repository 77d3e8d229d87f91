// A network namespace of the test process's own, with its loopback up: names that every program
// of one network shares (the R/W locks, the XPort port's lock) then meet no other test run at the
// same time, the same test of the other build tree included. Needs root, as CI has; elsewhere the
// process stays where it is.
#pragma once

#include <cstdlib>
#include <cstring>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace pyx::test {

inline bool enterOwnNetwork() {
    // A process the test starts (this program again, in another role) stays in the test's one.
    constexpr const char* kEntered = "PYX_TEST_OWN_NETWORK";
    if (std::getenv(kEntered)) return true;
    if (::geteuid() != 0 || ::unshare(CLONE_NEWNET) != 0) return false;
    ::setenv(kEntered, "1", 1);
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    ifreq lo {};
    std::strncpy(lo.ifr_name, "lo", IFNAMSIZ - 1);
    bool up = ::ioctl(fd, SIOCGIFFLAGS, &lo) == 0;
    lo.ifr_flags = short(lo.ifr_flags | IFF_UP);
    up = up && ::ioctl(fd, SIOCSIFFLAGS, &lo) == 0;
    ::close(fd);
    return up;
}

} // namespace pyx::test
