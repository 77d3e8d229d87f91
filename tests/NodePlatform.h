// A platform that hands everything to a node of a VirtualWorld; a test derives from it and
// replaces what it needs (an endpoint that never binds, a serial port of its own...).
#pragma once

#include "platform/VirtualWorld.h"

namespace pyx::test {

struct NodePlatform : pyx::Platform {
    explicit NodePlatform(pyx::VirtualNode& node) : n(node) {}
    std::uint32_t tick() const override { return n.tick(); }
    void pump() override { n.pump(); }
    void waitForEvents(std::uint32_t ms) override { n.waitForEvents(ms); }
    void sleep(std::uint32_t ms) override { n.sleep(ms); }
    pyx::TimerHandle callLater(std::uint32_t ms, std::function<void()> cb) override {
        return n.callLater(ms, std::move(cb));
    }
    std::unique_ptr<pyx::TcpClient> createTcpClient() override { return n.createTcpClient(); }
    std::unique_ptr<pyx::TcpServer> createTcpServer() override { return n.createTcpServer(); }
    std::unique_ptr<pyx::UdpEndpoint> createUdpEndpoint() override { return n.createUdpEndpoint(); }
    std::unique_ptr<pyx::SerialPort> createSerialPort() override { return n.createSerialPort(); }
    std::unique_ptr<pyx::MachineLock> tryLockMachineWide(const std::string& name) override {
        return n.tryLockMachineWide(name);
    }

    pyx::VirtualNode& n;
};

} // namespace pyx::test
