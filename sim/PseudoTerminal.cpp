#include "PseudoTerminal.h"

#include <QSocketNotifier>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace pyx::sim {

int termiosSpeedToBaud(unsigned speed) {
    switch (speed) {
    case B300:
        return 300;
    case B600:
        return 600;
    case B1200:
        return 1200;
    case B2400:
        return 2400;
    case B4800:
        return 4800;
    case B9600:
        return 9600;
    case B19200:
        return 19200;
    case B38400:
        return 38400;
    case B57600:
        return 57600;
    case B115200:
        return 115200;
    case B230400:
        return 230400;
    case B460800:
        return 460800;
    case B921600:
        return 921600;
    default:
        return 0;
    }
}

PseudoTerminal::PseudoTerminal(SimulatedRW& rw) : rw_(rw) {
    poll_.setInterval(50);
    QObject::connect(&poll_, &QTimer::timeout, [this] { checkOpened(); });
}

PseudoTerminal::~PseudoTerminal() {
    rw_.attachLineHost(nullptr);
    notifier_.reset();
    if (master_ >= 0) ::close(master_);
    struct stat st {};
    if (!link_.empty() && ::lstat(link_.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
        ::unlink(link_.c_str());
}

bool PseudoTerminal::open(const std::string& linkPath, std::string& error) {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) {
        error = "cannot open a pseudo-terminal";
        return false;
    }
    const char* name = ::ptsname(master_);
    if (!name) {
        error = "cannot open a pseudo-terminal";
        return false;
    }
    name_ = name;
    // A raw line at the microcontroller's speed until the opener sets its own (no echo, no
    // translation of line ends).
    termios t{};
    if (::tcgetattr(master_, &t) == 0) {
        ::cfmakeraw(&t);
        ::cfsetspeed(&t, B115200);
        ::tcsetattr(master_, TCSANOW, &t);
    }
    struct stat st {};
    if (::lstat(linkPath.c_str(), &st) == 0) {
        if (!S_ISLNK(st.st_mode)) {
            error = linkPath + " exists and is not a symbolic link";
            return false;
        }
        ::unlink(linkPath.c_str());
    }
    if (::symlink(name_.c_str(), linkPath.c_str()) != 0) {
        error = "cannot create the symbolic link " + linkPath;
        return false;
    }
    link_ = linkPath;
    notifier_ = std::make_unique<QSocketNotifier>(master_, QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] { onReadable(); });
    notifier_->setEnabled(false);
    rw_.attachLineHost(this);
    checkOpened();
    return true;
}

// With nobody on the terminal's side the master reports a hang-up at every turn of the event
// loop; it is then watched by a timer instead.
void PseudoTerminal::checkOpened() {
    pollfd p{master_, POLLIN, 0};
    const bool hangUp = ::poll(&p, 1, 0) >= 0 && (p.revents & POLLHUP);
    opened_ = !hangUp;
    notifier_->setEnabled(opened_);
    if (opened_)
        poll_.stop();
    else if (!poll_.isActive())
        poll_.start();
}

int PseudoTerminal::lineSpeed() const {
    // The terminal's settings, which its opener made, are seen through the master as well.
    termios t{};
    if (::tcgetattr(master_, &t) != 0) return 0;
    return termiosSpeedToBaud(unsigned(::cfgetospeed(&t)));
}

void PseudoTerminal::onReadable() {
    std::uint8_t buf[4096];
    pyx::Bytes got;
    for (;;) {
        const ssize_t n = ::read(master_, buf, sizeof buf);
        if (n > 0) {
            got.insert(got.end(), buf, buf + n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n == 0 || errno != EAGAIN) checkOpened(); // the opener closed it
        break;
    }
    if (!got.empty()) rw_.lineHostSend(std::move(got), lineSpeed());
}

void PseudoTerminal::fromMcu(const pyx::Bytes& bytes, int baud) {
    if (!opened_) return; // nobody listens on this side of the line
    const pyx::Bytes got = uartReceive(bytes, baud, lineSpeed());
    std::size_t done = 0;
    while (done < got.size()) {
        const ssize_t n = ::write(master_, got.data() + done, got.size() - done);
        if (n > 0) {
            done += std::size_t(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        break; // the terminal's buffer is full: the rest is lost, as on a line nobody reads
    }
}

} // namespace pyx::sim
