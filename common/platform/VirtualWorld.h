// Virtual time: a deterministic discrete-event world in which simulated peers live.
//
// Every endpoint and timer belongs to a node. A host node runs sequential code that waits;
// waiting advances virtual time to the next event and returns as soon as an event for that
// node was delivered. Events of other nodes (simulated devices) run whenever time advances.
// A node that sleeps (or otherwise blocks without pumping) has its events held back until it
// pumps again, exactly like socket data that waits in the kernel for a busy program.
#pragma once

#include "platform/Platform.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <queue>
#include <random>
#include <string>
#include <vector>

namespace pyx {

class VirtualWorld;

class VirtualNode : public Platform {
public:
    VirtualNode(VirtualWorld& world, std::string name, std::string address);
    ~VirtualNode() override;

    const std::string& name() const { return name_; }
    const std::string& address() const { return address_; }
    VirtualWorld& world() { return world_; }

    std::uint32_t tick() const override;
    void pump() override;
    void waitForEvents(std::uint32_t maxMs) override;
    void sleep(std::uint32_t ms) override;
    TimerHandle callLater(std::uint32_t ms, std::function<void()> cb) override;
    std::unique_ptr<TcpClient> createTcpClient() override;
    std::unique_ptr<TcpServer> createTcpServer() override;
    std::unique_ptr<UdpEndpoint> createUdpEndpoint() override;
    std::unique_ptr<SerialPort> createSerialPort() override;
    // Nodes of one address share a machine; a halted node's locks are free.
    std::unique_ptr<MachineLock> tryLockMachineWide(const std::string& name) override;

    // While blocked, events for this node are held back (a program busy outside its event loop).
    void setBlocked(bool blocked) { blocked_ = blocked; }
    bool blocked() const { return blocked_; }

    // Stops the node at once: its pending events are dropped and its endpoints go silent
    // (what a power loss or a killed process does). Peers see their connections go down.
    void halt();
    bool halted() const { return *alive_ == false; }
    std::shared_ptr<bool> aliveToken() const { return alive_; }
    // Internal: TCP stream states of this node, so that halt() can reset their peers.
    void trackStream(std::shared_ptr<void> core);

private:
    friend class VirtualWorld;
    VirtualWorld& world_;
    std::string name_;
    std::string address_;
    bool blocked_ = false;
    std::deque<std::function<void()>> heldBack_;
    std::shared_ptr<bool> alive_;
    std::vector<std::weak_ptr<void>> streams_;
};

class VirtualWorld {
public:
    explicit VirtualWorld(std::uint64_t seed = 1, std::uint32_t startTick = 0);
    ~VirtualWorld();
    VirtualWorld(const VirtualWorld&) = delete;
    VirtualWorld& operator=(const VirtualWorld&) = delete;

    // Nodes live as long as the world; the address is what peers see as the sender.
    VirtualNode& createNode(const std::string& name, const std::string& address);

    std::uint64_t now() const { return now_; }
    std::uint32_t tick() const { return std::uint32_t(startTick_ + now_); }
    std::mt19937_64& rng() { return rng_; }

    // Schedules fn for node after delayMs; dropped when the node halts.
    void schedule(VirtualNode* node, std::uint64_t delayMs, std::function<void()> fn);

    // Runs every event (of all nodes) until virtual time reaches now + ms.
    void runFor(std::uint64_t ms);
    // Runs events until none are left or maxMs of virtual time have passed; true when idle.
    bool runUntilIdle(std::uint64_t maxMs = 24ull * 3600 * 1000);
    bool idle() const { return queue_.empty(); }
    std::size_t eventsRun() const { return eventsRun_; }

    // --- network registry, used by the virtual endpoints ---
    struct ListenerEntry;
    struct UdpEntry;
    void addListener(const std::string& address, std::uint16_t port,
                     std::weak_ptr<ListenerEntry> entry);
    std::shared_ptr<ListenerEntry> findListener(const std::string& address,
                                                std::uint16_t port) const;
    void removeListener(const ListenerEntry* entry);
    bool listenerTaken(const std::string& address, std::uint16_t port) const;

    void addUdp(std::weak_ptr<UdpEntry> entry);
    void removeUdp(const UdpEntry* entry);
    std::vector<std::shared_ptr<UdpEntry>> findUdp(const std::string& address,
                                                   std::uint16_t port) const;
    std::uint16_t ephemeralPort() { return nextEphemeral_++; }

    std::uint64_t latencyMs() const { return latencyMs_; }
    void setLatencyMs(std::uint64_t ms) { latencyMs_ = ms; }

    // The network between two machines (by address) in one direction: every message from one to
    // the other takes baseMs plus up to jitterMs drawn anew for each. Paths not set take
    // latencyMs(). A TCP stream still delivers in order: a segment never overtakes the one
    // before it, nor does the end of the connection.
    void setPathDelay(const std::string& fromAddress, const std::string& toAddress,
                      std::uint64_t baseMs, std::uint64_t jitterMs);
    std::uint64_t pathDelayMs(const std::string& fromAddress, const std::string& toAddress);

private:
    friend class VirtualNode;
    struct Event {
        std::uint64_t time;
        std::uint64_t seq;
        VirtualNode* node;
        std::shared_ptr<bool> nodeAlive;
        std::function<void()> fn;
    };
    struct Later {
        bool operator()(const Event& a, const Event& b) const {
            return a.time != b.time ? a.time > b.time : a.seq > b.seq;
        }
    };

    // Runs events up to the deadline. With a waiter, returns as soon as an event of the waiter
    // was delivered; events of blocked nodes are held back. Returns whether the waiter got one.
    bool advance(std::uint64_t deadline, VirtualNode* waiter);
    bool runHeldBack(VirtualNode* node);
    void dispatch(Event& e);

    std::priority_queue<Event, std::vector<Event>, Later> queue_;
    std::uint64_t now_ = 0;
    std::uint64_t seq_ = 0;
    std::uint32_t startTick_;
    std::size_t eventsRun_ = 0;
    std::uint64_t latencyMs_ = 0;
    struct PathDelay {
        std::uint64_t baseMs, jitterMs;
    };
    std::map<std::pair<std::string, std::string>, PathDelay> paths_;
    std::mt19937_64 rng_;
    std::mt19937_64 jitterRng_; // apart from rng_, so that setting a path changes nothing else
    std::vector<std::unique_ptr<VirtualNode>> nodes_;
    std::vector<std::weak_ptr<ListenerEntry>> listeners_;
    std::vector<std::weak_ptr<UdpEntry>> udp_;
    std::uint16_t nextEphemeral_ = 49152;
    // Machine-wide locks by machine address and name: the holder's life token.
    std::shared_ptr<std::map<std::string, std::shared_ptr<bool>>> machineLocks_ =
        std::make_shared<std::map<std::string, std::shared_ptr<bool>>>();
};

} // namespace pyx
