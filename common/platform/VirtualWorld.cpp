#include "platform/VirtualWorld.h"

#include <algorithm>
#include <cstring>

namespace pyx {

namespace {

bool isAnyAddress(const std::string& a) {
    return a.empty() || a == "0.0.0.0";
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Registry entries

struct VirtualWorld::ListenerEntry {
    VirtualNode* node;
    std::string address;
    std::uint16_t port;
    std::function<void(std::shared_ptr<TcpStream>)> onConnection;
};

struct VirtualWorld::UdpEntry {
    VirtualNode* node;
    std::string address;
    std::uint16_t port;
    std::function<void(const Datagram&)> onDatagram;
};

// ---------------------------------------------------------------------------------------------
// TCP streams. Each end keeps its state in a shared block; the ends point at each other weakly.

namespace {

struct StreamCore : std::enable_shared_from_this<StreamCore> {
    VirtualNode* node = nullptr;
    TcpStream::State state = TcpStream::State::Unconnected;
    TcpStream::Handlers handlers;
    std::deque<std::uint8_t> rx;
    std::weak_ptr<StreamCore> peer;
    std::string peerAddress;
    std::uint64_t generation = 0; // bumped on every new connection attempt or close
    bool readPending = false;
    std::uint64_t lastArrival = 0; // when the last thing sent from this end reaches the peer

    VirtualWorld& world() { return node->world(); }

    // Delay of the next thing sent from this end to peer p: the path's, but never arriving
    // before what was sent earlier.
    std::uint64_t delayTo(const StreamCore& p) {
        VirtualWorld& w = world();
        const std::uint64_t at =
            std::max(w.now() + w.pathDelayMs(node->address(), p.node->address()), lastArrival);
        lastArrival = at;
        return at - w.now();
    }

    void scheduleReadyRead() {
        if (readPending) return;
        readPending = true;
        std::weak_ptr<StreamCore> self = weak_from_this();
        world().schedule(node, 0, [self] {
            auto s = self.lock();
            if (!s) return;
            s->readPending = false;
            if (s->rx.empty() || !s->handlers.onReadyRead) return;
            const std::size_t before = s->rx.size();
            s->handlers.onReadyRead();
            // Raised again for the rest, as long as the handler takes something.
            if (!s->rx.empty() && s->rx.size() < before) s->scheduleReadyRead();
        });
    }

    void deliver(const std::uint8_t* data, std::size_t n) {
        rx.insert(rx.end(), data, data + n);
        scheduleReadyRead();
    }

    // The connection went down: from our close(), the peer's, or a reset.
    void goDown(bool notify) {
        if (state == TcpStream::State::Unconnected) return;
        state = TcpStream::State::Unconnected;
        ++generation;
        peer.reset();
        if (notify && handlers.onDisconnect) handlers.onDisconnect();
    }

    void closeFromHere() {
        if (state == TcpStream::State::Unconnected) return;
        auto p = peer.lock();
        const bool wasConnected = state == TcpStream::State::Connected;
        state = TcpStream::State::Closing;
        const std::uint64_t gen = ++generation;
        peer.reset();
        std::weak_ptr<StreamCore> self = weak_from_this();
        world().schedule(node, 0, [self, gen] {
            auto s = self.lock();
            if (s && s->generation == gen) s->goDown(true);
        });
        if (p && wasConnected) p->closedByPeer(false, delayTo(*p));
    }

    // Dropped at once: what waits is lost, the peer sees a reset.
    void resetHere() {
        if (state == TcpStream::State::Unconnected) return;
        auto p = peer.lock();
        const bool wasConnected = state == TcpStream::State::Connected;
        rx.clear();
        goDown(true);
        if (p && wasConnected) p->closedByPeer(true, delayTo(*p));
    }

    // The other end closed or vanished: we learn it after the network's latency. A reset
    // discards what had arrived and not been read, and is reported as an error first.
    void closedByPeer(bool reset, std::uint64_t delayMs) {
        std::weak_ptr<StreamCore> self = weak_from_this();
        const std::uint64_t gen = generation;
        world().schedule(node, delayMs, [self, gen, reset] {
            auto s = self.lock();
            if (!s || s->generation != gen) return;
            if (reset) {
                s->rx.clear();
                if (s->handlers.onError) s->handlers.onError("Connection reset by peer");
                if (s->generation != gen) return; // the error handler started anew
            }
            s->goDown(true);
        });
    }

    // Our node stopped dead: the peer sees its connection go down, we simply go quiet.
    void haltHere() {
        auto p = peer.lock();
        state = TcpStream::State::Unconnected;
        ++generation;
        peer.reset();
        rx.clear();
        if (p) p->closedByPeer(false, delayTo(*p));
    }

    std::int64_t send(const std::uint8_t* data, std::size_t n) {
        if (state != TcpStream::State::Connected) return -1;
        auto p = peer.lock();
        if (!p) return -1;
        auto copy = std::make_shared<Bytes>(data, data + n);
        std::weak_ptr<StreamCore> wp = p;
        const std::uint64_t gen = p->generation;
        world().schedule(p->node, delayTo(*p), [wp, gen, copy] {
            auto s = wp.lock();
            if (s && s->generation == gen && s->state != TcpStream::State::Unconnected)
                s->deliver(copy->data(), copy->size());
        });
        return std::int64_t(n);
    }

    std::size_t read(std::uint8_t* buf, std::size_t maxLen) {
        const std::size_t n = std::min(maxLen, rx.size());
        std::copy_n(rx.begin(), n, buf);
        rx.erase(rx.begin(), rx.begin() + std::ptrdiff_t(n));
        return n;
    }
};

class VirtualStream : public TcpClient {
public:
    explicit VirtualStream(std::shared_ptr<StreamCore> core) : core_(std::move(core)) {}
    ~VirtualStream() override { core_->closeFromHere(); }

    void setHandlers(Handlers h) override { core_->handlers = std::move(h); }
    State state() const override { return core_->state; }
    std::int64_t send(const std::uint8_t* data, std::size_t n) override {
        return core_->send(data, n);
    }
    std::size_t bytesAvailable() const override { return core_->rx.size(); }
    std::size_t read(std::uint8_t* buf, std::size_t maxLen) override {
        return core_->read(buf, maxLen);
    }
    void close() override { core_->closeFromHere(); }
    void reset() override { core_->resetHere(); }
    std::string peerAddress() const override { return core_->peerAddress; }

    void connectTo(const std::string& host, std::uint16_t port) override {
        core_->closeFromHere();
        core_->rx.clear();
        core_->state = State::Connecting;
        const std::uint64_t gen = ++core_->generation;
        std::weak_ptr<StreamCore> self = core_;
        VirtualWorld& world = core_->world();
        VirtualNode* node = core_->node;
        world.schedule(node, world.pathDelayMs(node->address(), host),
                       [self, gen, host, port, &world, node] {
                           auto s = self.lock();
                           if (!s || s->generation != gen) return;
                           auto listener = world.findListener(host, port);
                           if (!listener || listener->node->halted()) {
                               s->state = State::Unconnected;
                               ++s->generation;
                               if (s->handlers.onError) s->handlers.onError("Connection refused");
                               return;
                           }
                           auto server = std::make_shared<StreamCore>();
                           server->node = listener->node;
                           server->state = State::Connected;
                           server->peer = s;
                           server->peerAddress = node->address();
                           listener->node->trackStream(server);
                           s->peer = server;
                           s->peerAddress = host;
                           s->state = State::Connected;
                           std::weak_ptr<VirtualWorld::ListenerEntry> wl = listener;
                           world.schedule(listener->node, 0, [wl, server] {
                               auto l = wl.lock();
                               if (!l) {
                                   server->closeFromHere();
                                   return;
                               }
                               if (l->onConnection)
                                   l->onConnection(std::make_shared<VirtualStream>(server));
                           });
                           if (s->handlers.onConnect) s->handlers.onConnect();
                       });
    }

private:
    std::shared_ptr<StreamCore> core_;
};

class VirtualServer : public TcpServer {
public:
    explicit VirtualServer(VirtualNode& node) : node_(node) {}
    ~VirtualServer() override { close(); }

    void setOnConnection(std::function<void(std::shared_ptr<TcpStream>)> cb) override {
        onConnection_ = std::move(cb);
        if (entry_) entry_->onConnection = onConnection_;
    }
    bool listen(const std::string& address, std::uint16_t port) override {
        close();
        const std::string addr = isAnyAddress(address) ? std::string() : address;
        if (node_.world().listenerTaken(addr, port)) return false;
        entry_ = std::make_shared<VirtualWorld::ListenerEntry>(
            VirtualWorld::ListenerEntry{&node_, addr, port, onConnection_});
        node_.world().addListener(addr, port, entry_);
        return true;
    }
    void close() override {
        if (!entry_) return;
        node_.world().removeListener(entry_.get());
        entry_.reset();
    }
    bool isListening() const override { return entry_ != nullptr; }
    std::uint16_t port() const override { return entry_ ? entry_->port : 0; }

private:
    VirtualNode& node_;
    std::function<void(std::shared_ptr<TcpStream>)> onConnection_;
    std::shared_ptr<VirtualWorld::ListenerEntry> entry_;
};

class VirtualUdp : public UdpEndpoint {
public:
    explicit VirtualUdp(VirtualNode& node) : node_(node) {}
    ~VirtualUdp() override { close(); }

    void setOnDatagram(std::function<void(const Datagram&)> cb) override {
        onDatagram_ = std::move(cb);
        if (entry_) entry_->onDatagram = onDatagram_;
    }
    bool bind(const std::string& address, std::uint16_t port) override {
        close();
        entry_ = std::make_shared<VirtualWorld::UdpEntry>(
            VirtualWorld::UdpEntry{&node_, isAnyAddress(address) ? std::string() : address,
                                   port ? port : node_.world().ephemeralPort(), onDatagram_});
        node_.world().addUdp(entry_);
        return true;
    }
    std::int64_t sendTo(const std::string& host, std::uint16_t port, const Bytes& data) override {
        if (!entry_) bind("", 0);
        VirtualWorld& world = node_.world();
        const std::string from = entry_->address.empty() ? node_.address() : entry_->address;
        auto targets = world.findUdp(host, port);
        auto copy = std::make_shared<Datagram>(Datagram{data, from, entry_->port});
        for (auto& t : targets) {
            std::weak_ptr<VirtualWorld::UdpEntry> wt = t;
            world.schedule(t->node, world.pathDelayMs(from, t->node->address()), [wt, copy] {
                auto e = wt.lock();
                if (e && e->onDatagram) e->onDatagram(*copy);
            });
        }
        return std::int64_t(data.size());
    }
    void close() override {
        if (!entry_) return;
        node_.world().removeUdp(entry_.get());
        entry_.reset();
    }
    bool isBound() const override { return entry_ != nullptr; }

private:
    VirtualNode& node_;
    std::function<void(const Datagram&)> onDatagram_;
    std::shared_ptr<VirtualWorld::UdpEntry> entry_;
};

// No serial devices exist in the virtual world: opening a port fails as on a PC without one.
class VirtualSerial : public SerialPort {
public:
    void setOnReadyRead(std::function<void()>) override {}
    bool open(const std::string&, int) override { return false; }
    void close() override {}
    bool isOpen() const override { return false; }
    std::int64_t write(const Bytes&) override { return -1; }
    std::size_t bytesAvailable() const override { return 0; }
    std::size_t read(std::uint8_t*, std::size_t) override { return 0; }
};

} // namespace

// ---------------------------------------------------------------------------------------------
// VirtualNode

VirtualNode::VirtualNode(VirtualWorld& world, std::string name, std::string address)
    : world_(world), name_(std::move(name)), address_(std::move(address)),
      alive_(std::make_shared<bool>(true)) {}

VirtualNode::~VirtualNode() {
    *alive_ = false;
}

std::uint32_t VirtualNode::tick() const {
    return world_.tick();
}

void VirtualNode::pump() {
    world_.runHeldBack(this);
    // Only what is due now and was queued before this pump: a pump never advances time.
    world_.advance(world_.now_, nullptr);
}

void VirtualNode::waitForEvents(std::uint32_t maxMs) {
    if (world_.runHeldBack(this)) return;
    world_.advance(world_.now_ + maxMs, this);
}

void VirtualNode::sleep(std::uint32_t ms) {
    const bool was = blocked_;
    blocked_ = true;
    world_.advance(world_.now_ + ms, nullptr);
    blocked_ = was;
}

TimerHandle VirtualNode::callLater(std::uint32_t ms, std::function<void()> cb) {
    auto alive = std::make_shared<bool>(true);
    world_.schedule(this, ms, [alive, cb = std::move(cb)] {
        if (!*alive) return;
        *alive = false;
        cb();
    });
    return TimerHandle(alive);
}

std::unique_ptr<TcpClient> VirtualNode::createTcpClient() {
    auto core = std::make_shared<StreamCore>();
    core->node = this;
    trackStream(core);
    return std::make_unique<VirtualStream>(core);
}

std::unique_ptr<TcpServer> VirtualNode::createTcpServer() {
    return std::make_unique<VirtualServer>(*this);
}

std::unique_ptr<UdpEndpoint> VirtualNode::createUdpEndpoint() {
    return std::make_unique<VirtualUdp>(*this);
}

std::unique_ptr<SerialPort> VirtualNode::createSerialPort() {
    return std::make_unique<VirtualSerial>();
}

namespace {
class VirtualMachineLock : public MachineLock {
public:
    using Table = std::map<std::string, std::shared_ptr<bool>>;
    VirtualMachineLock(std::shared_ptr<Table> table, std::string key, std::shared_ptr<bool> holder)
        : table_(std::move(table)), key_(std::move(key)), holder_(std::move(holder)) {}
    ~VirtualMachineLock() override {
        auto it = table_->find(key_);
        if (it != table_->end() && it->second == holder_) table_->erase(it);
    }

private:
    std::shared_ptr<Table> table_;
    std::string key_;
    std::shared_ptr<bool> holder_;
};
} // namespace

std::unique_ptr<MachineLock> VirtualNode::tryLockMachineWide(const std::string& name) {
    auto& table = world_.machineLocks_;
    const std::string key = address_ + '/' + name;
    auto it = table->find(key);
    if (it != table->end() && *it->second) return nullptr;
    (*table)[key] = alive_;
    return std::make_unique<VirtualMachineLock>(table, key, alive_);
}

void VirtualNode::trackStream(std::shared_ptr<void> core) {
    std::erase_if(streams_, [](const std::weak_ptr<void>& w) { return w.expired(); });
    streams_.push_back(core);
}

void VirtualNode::halt() {
    *alive_ = false;
    heldBack_.clear();
    for (auto& w : streams_)
        if (auto c = w.lock()) static_cast<StreamCore*>(c.get())->haltHere();
    streams_.clear();
}

// ---------------------------------------------------------------------------------------------
// VirtualWorld

VirtualWorld::VirtualWorld(std::uint64_t seed, std::uint32_t startTick)
    : startTick_(startTick), rng_(seed), jitterRng_(seed ^ 0x9E3779B97F4A7C15ull) {}

void VirtualWorld::setPathDelay(const std::string& fromAddress, const std::string& toAddress,
                                std::uint64_t baseMs, std::uint64_t jitterMs) {
    paths_[{fromAddress, toAddress}] = PathDelay{baseMs, jitterMs};
}

std::uint64_t VirtualWorld::pathDelayMs(const std::string& fromAddress,
                                        const std::string& toAddress) {
    const auto it = paths_.find({fromAddress, toAddress});
    if (it == paths_.end()) return latencyMs_;
    const PathDelay& d = it->second;
    return d.baseMs + (d.jitterMs ? jitterRng_() % (d.jitterMs + 1) : 0);
}

VirtualWorld::~VirtualWorld() {
    // Drop queued callbacks (which may hold endpoint state) before the nodes go.
    while (!queue_.empty()) queue_.pop();
}

VirtualNode& VirtualWorld::createNode(const std::string& name, const std::string& address) {
    nodes_.push_back(std::make_unique<VirtualNode>(*this, name, address));
    return *nodes_.back();
}

void VirtualWorld::schedule(VirtualNode* node, std::uint64_t delayMs, std::function<void()> fn) {
    queue_.push(Event{now_ + delayMs, seq_++, node, node ? node->alive_ : nullptr, std::move(fn)});
}

void VirtualWorld::dispatch(Event& e) {
    if (e.nodeAlive && !*e.nodeAlive) return;
    if (e.node && e.node->blocked_) {
        e.node->heldBack_.push_back(std::move(e.fn));
        return;
    }
    ++eventsRun_;
    e.fn();
}

bool VirtualWorld::runHeldBack(VirtualNode* node) {
    if (!node || node->heldBack_.empty()) return false;
    auto held = std::move(node->heldBack_);
    node->heldBack_.clear();
    for (auto& fn : held) {
        if (!*node->alive_) break;
        ++eventsRun_;
        fn();
    }
    return true;
}

bool VirtualWorld::advance(std::uint64_t deadline, VirtualNode* waiter) {
    const std::uint64_t seqLimit = seq_;
    const bool pumpOnly = deadline == now_ && waiter == nullptr;
    while (!queue_.empty()) {
        const Event& top = queue_.top();
        if (top.time > deadline) break;
        if (pumpOnly && top.seq >= seqLimit) break;
        Event e = top;
        queue_.pop();
        now_ = std::max(now_, e.time);
        const bool forWaiter = waiter && e.node == waiter && !waiter->blocked_;
        dispatch(e);
        if (forWaiter) return true;
    }
    if (!pumpOnly) now_ = std::max(now_, deadline);
    return false;
}

void VirtualWorld::runFor(std::uint64_t ms) {
    advance(now_ + ms, nullptr);
}

bool VirtualWorld::runUntilIdle(std::uint64_t maxMs) {
    const std::uint64_t deadline = now_ + maxMs;
    while (!queue_.empty() && queue_.top().time <= deadline) {
        Event e = queue_.top();
        queue_.pop();
        now_ = std::max(now_, e.time);
        dispatch(e);
    }
    return queue_.empty();
}

void VirtualWorld::addListener(const std::string&, std::uint16_t, std::weak_ptr<ListenerEntry> e) {
    listeners_.push_back(std::move(e));
}

void VirtualWorld::removeListener(const ListenerEntry* entry) {
    std::erase_if(listeners_, [entry](const std::weak_ptr<ListenerEntry>& w) {
        auto l = w.lock();
        return !l || l.get() == entry;
    });
}

bool VirtualWorld::listenerTaken(const std::string& address, std::uint16_t port) const {
    for (auto& w : listeners_) {
        auto l = w.lock();
        if (l && l->port == port && l->address == address) return true;
    }
    return false;
}

std::shared_ptr<VirtualWorld::ListenerEntry> VirtualWorld::findListener(const std::string& address,
                                                                        std::uint16_t port) const {
    std::shared_ptr<ListenerEntry> wildcard;
    for (auto& w : listeners_) {
        auto l = w.lock();
        if (!l || l->port != port) continue;
        if (l->address == address) return l;
        // A wildcard listener takes connections to its own node's address.
        if (l->address.empty() && l->node->address() == address) wildcard = l;
    }
    return wildcard;
}

void VirtualWorld::addUdp(std::weak_ptr<UdpEntry> entry) {
    udp_.push_back(std::move(entry));
}

void VirtualWorld::removeUdp(const UdpEntry* entry) {
    std::erase_if(udp_, [entry](const std::weak_ptr<UdpEntry>& w) {
        auto u = w.lock();
        return !u || u.get() == entry;
    });
}

std::vector<std::shared_ptr<VirtualWorld::UdpEntry>>
VirtualWorld::findUdp(const std::string& address, std::uint16_t port) const {
    std::vector<std::shared_ptr<UdpEntry>> exact, wildcard, all;
    const bool broadcast = address == "255.255.255.255";
    for (auto& w : udp_) {
        auto u = w.lock();
        if (!u || u->port != port || u->node->halted()) continue;
        all.push_back(u);
        if (u->address == address)
            exact.push_back(u);
        else if (u->address.empty() && u->node->address() == address)
            wildcard.push_back(u);
    }
    if (broadcast) return all;
    // A unicast datagram goes to one socket: the most specific binding, the latest one bound.
    if (!exact.empty()) return {exact.back()};
    if (!wildcard.empty()) return {wildcard.back()};
    return {};
}

} // namespace pyx
