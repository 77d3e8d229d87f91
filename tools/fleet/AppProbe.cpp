#include "AppProbe.h"

#include "EngineLink.h"
#include "QuietEngineUi.h"
#include "RwCommands.h"
#include "lock/RWAddressLock.h"
#include "log/Memo.h"
#include "platform/QtPlatform.h"
#include "text/DeviceText.h"

#include <QCoreApplication>
#include <QEvent>
#include <QMetaObject>
#include <QPointer>
#include <QThreadPool>

#include <algorithm>

namespace pyx::fleet {

namespace {

// Pool threads are QThreads, so each has an event dispatcher for its own sockets and timers.
AppVersions probeOnThisThread(Ipv4 address, std::uint16_t port, bool atFullSpeed) {
    AppVersions v;
    {
        QtPlatform platform;
        v = probeClaimed(platform, address, port, atFullSpeed);
    }
    // The platform's sockets are deleted later, by this thread's events; a pool thread runs no
    // event loop once its task has ended, so they are deleted here.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return v;
}

// The application's version texts are printable ASCII; anything else is the noise of a boot
// program or a line at another speed, which the version requests take as they come.
bool versionText(const std::string& v) {
    return !v.empty() &&
           std::all_of(v.begin(), v.end(), [](char c) { return c >= 0x20 && c < 0x7F; });
}

} // namespace

AppVersions probeApplication(Platform& platform, Ipv4 address, std::uint16_t port,
                             bool atFullSpeed) {
    EngineState state;
    state.TCPIPPara.TCPServAddr = ipv4Text(address);
    state.TCPIPPara.TCPServPort = port;
    state.fDispTxInfo = state.fDispRecInfo = 0;
    MemoRecorder memo;
    UpdaterLog log(memo);
    QuietEngineUi ui;
    EngineLink link(platform, state, log, ui);
    RwCommands commands(link);
    AppVersions v;
    const bool answered = commands.FindApplication(
        [&] { return commands.GetRomVersion(false) && versionText(state.RomVersion); },
        [&] { return !atFullSpeed && link.SetLinkSpeed(kSpeed115200); });
    // Shown as the updater shows what the R/W sends (a backslash as "\\"): one text for one
    // version in pyx-fleet's table and JSON and in the updater's.
    if (answered) {
        v.rom = EscapedDeviceText(state.RomVersion);
        if (commands.GetChipVersion(false) && versionText(state.ChipVersion))
            v.chip = EscapedDeviceText(state.ChipVersion);
    }
    link.CloseLink();
    return v;
}

AppVersions probeClaimed(Platform& platform, Ipv4 address, std::uint16_t port, bool atFullSpeed) {
    RWAddressLock lock;
    if (!lock.claim(ipv4Text(address))) {
        AppVersions v;
        v.busy = lock.refusal();
        return v;
    }
    return probeApplication(platform, address, port, atFullSpeed);
}

std::vector<AppVersions> probeAll(const std::vector<std::pair<Ipv4, bool>>& addresses,
                                  std::uint16_t port, int jobs) {
    std::vector<AppVersions> out(addresses.size());
    QThreadPool pool;
    pool.setMaxThreadCount(std::max(1, jobs));
    for (std::size_t i = 0; i < addresses.size(); ++i)
        pool.start([&out, &addresses, i, port] {
            out[i] = probeOnThisThread(addresses[i].first, port, addresses[i].second);
        });
    pool.waitForDone();
    return out;
}

void probeLater(QObject* receiver, Ipv4 address, std::uint16_t port,
                std::function<void(const AppVersions&)> done) {
    QPointer<QObject> target(receiver);
    QThreadPool::globalInstance()->start([target, address, port, done = std::move(done)] {
        const AppVersions v = probeOnThisThread(address, port, false);
        if (target)
            QMetaObject::invokeMethod(
                target, [done, v] { done(v); }, Qt::QueuedConnection);
    });
}

} // namespace pyx::fleet
