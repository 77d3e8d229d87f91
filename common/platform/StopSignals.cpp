#include "StopSignals.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace pyx {

namespace {

int signalPipe[2] = {-1, -1};

extern "C" void writeToSignalPipe(int signal) {
    const int saved = errno;
    const unsigned char c = static_cast<unsigned char>(signal); // every signal number fits
    [[maybe_unused]] const auto n = ::write(signalPipe[1], &c, 1);
    errno = saved;
}

} // namespace

bool CallOnStopSignals(QObject* context, std::initializer_list<int> which,
                       std::function<void(int)> onSignal) {
    if (signalPipe[0] >= 0) return false;
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return false;
    signalPipe[0] = fds[0];
    signalPipe[1] = fds[1];
    struct sigaction sa {};
    sa.sa_handler = writeToSignalPipe;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (const int s : which) {
        if (::sigaction(s, &sa, nullptr) != 0) return false;
    }
    auto* notifier = new QSocketNotifier(fds[0], QSocketNotifier::Read, context);
    QObject::connect(notifier, &QSocketNotifier::activated, context,
                     [onSignal = std::move(onSignal)] {
                         unsigned char buf[16];
                         ssize_t n;
                         while ((n = ::read(signalPipe[0], buf, sizeof buf)) > 0) {
                             for (ssize_t i = 0; i < n; ++i) onSignal(int(buf[i]));
                         }
                     });
    return true;
}

} // namespace pyx
