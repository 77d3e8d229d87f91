// The platform on Qt: real sockets, real time, the application's event loop.
#pragma once

#include "platform/Platform.h"

#include <QObject>
#include <QTimer>

namespace pyx {

class QtPlatform : public Platform {
public:
    QtPlatform();
    ~QtPlatform() override;

    std::uint32_t tick() const override;
    void pump() override;
    void waitForEvents(std::uint32_t maxMs) override;
    void sleep(std::uint32_t ms) override;
    TimerHandle callLater(std::uint32_t ms, std::function<void()> cb) override;
    std::unique_ptr<TcpClient> createTcpClient() override;
    std::unique_ptr<TcpServer> createTcpServer() override;
    std::unique_ptr<UdpEndpoint> createUdpEndpoint() override;
    std::unique_ptr<SerialPort> createSerialPort() override;
    // A lock file "pyx-<name>.lock" in the system's temporary folder, shared by all users.
    std::unique_ptr<MachineLock> tryLockMachineWide(const std::string& name) override;
    std::string machineLockHolder(const std::string& name) override;
    // Linux: the sockets in /proc/net/udp, their processes from /proc/*/fd where readable.
    std::optional<UdpPortHolder> udpPortHolder(const std::string& peer,
                                               std::uint16_t port) override;
#ifdef Q_OS_LINUX
    std::unique_ptr<MachineLock> lockMachineWide(const std::string& name,
                                                 std::uint32_t timeoutMs) override;
#endif

private:
    QObject context_;
    QTimer wake_;
};

} // namespace pyx
