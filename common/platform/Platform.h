// The narrow platform layer that all protocol, link and sequence code is written against.
//
// Two implementations exist: QtPlatform (real sockets, real time, the application's event loop)
// and VirtualNode (a node of a deterministic discrete-event VirtualWorld, in which simulated
// peers live). Protocol code never touches Qt sockets, timers or the system clock directly.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pyx {

using Bytes = std::vector<std::uint8_t>;

// A byte stream: the client side of a TCP connection or a connection accepted by a TcpServer.
// A real stream holds at most kReadBufferSize received bytes that the program has not read;
// beyond that the network holds the sender back until the program reads again (the virtual
// network holds everything). Whoever reads should therefore take everything that waits whenever
// it is told of new bytes.
class TcpStream {
public:
    static constexpr std::size_t kReadBufferSize = 64 * 1024;

    enum class State { Unconnected, Connecting, Connected, Closing };

    struct Handlers {
        std::function<void()> onConnect;    // client only: the connection is up
        std::function<void()> onDisconnect; // the connection went down (peer, error or close())
        std::function<void()> onReadyRead;  // bytes are waiting; raised again while any remain
        // Refused, unreachable, or reset by the peer (then onDisconnect follows). A connection
        // the peer closes in order raises only onDisconnect.
        std::function<void(const std::string&)> onError;
    };

    virtual ~TcpStream() = default;
    virtual void setHandlers(Handlers h) = 0;
    virtual State state() const = 0;
    bool isConnected() const { return state() == State::Connected; }
    // Queues the bytes for sending; returns the count accepted, or -1 when the stream is down.
    virtual std::int64_t send(const std::uint8_t* data, std::size_t n) = 0;
    std::int64_t send(const Bytes& b) { return send(b.data(), b.size()); }
    virtual std::size_t bytesAvailable() const = 0;
    virtual std::size_t read(std::uint8_t* buf, std::size_t maxLen) = 0;
    // Whether bytes sent have not reached the peer yet (not acknowledged by it): the network
    // lost them and they are being sent again. False where that cannot be told.
    virtual bool sendPending() const { return false; }
    // Starts closing; the state leaves Connected at once and onDisconnect follows.
    virtual void close() = 0;
    // Drops the connection at once without closing it in order: unread and unsent bytes are
    // lost and the peer sees the connection reset. onDisconnect follows here.
    virtual void reset() = 0;
    virtual std::string peerAddress() const = 0;
};

class TcpClient : public TcpStream {
public:
    // Starts a connection attempt without blocking; onConnect or onError follows.
    virtual void connectTo(const std::string& host, std::uint16_t port) = 0;
};

class TcpServer {
public:
    virtual ~TcpServer() = default;
    // Called for every accepted connection; the callee keeps the stream alive.
    virtual void setOnConnection(std::function<void(std::shared_ptr<TcpStream>)> cb) = 0;
    // address empty = all IPv4 addresses.
    virtual bool listen(const std::string& address, std::uint16_t port) = 0;
    virtual void close() = 0;
    virtual bool isListening() const = 0;
    virtual std::uint16_t port() const = 0;
};

struct Datagram {
    Bytes data;
    std::string fromAddress;
    std::uint16_t fromPort = 0;
};

class UdpEndpoint {
public:
    virtual ~UdpEndpoint() = default;
    virtual void setOnDatagram(std::function<void(const Datagram&)> cb) = 0;
    // Binds with broadcast permission and address sharing; address empty = all IPv4 addresses.
    virtual bool bind(const std::string& address, std::uint16_t port) = 0;
    virtual std::int64_t sendTo(const std::string& host, std::uint16_t port, const Bytes& data) = 0;
    virtual void close() = 0;
    virtual bool isBound() const = 0;
    // Asks that the bound endpoint may hold this many bytes of datagrams not yet taken in (the
    // system may give less); where nothing is dropped for want of room, it does nothing.
    virtual void setReceiveBuffer(int bytes) { (void)bytes; }
};

class SerialPort {
public:
    virtual ~SerialPort() = default;
    virtual void setOnReadyRead(std::function<void()> cb) = 0;
    // 8 data bits, no parity, one stop bit, no flow control, DTR and RTS off.
    virtual bool open(const std::string& name, int baud) = 0;
    virtual void close() = 0;
    virtual bool isOpen() const = 0;
    virtual std::int64_t write(const Bytes& data) = 0;
    virtual std::size_t bytesAvailable() const = 0;
    virtual std::size_t read(std::uint8_t* buf, std::size_t maxLen) = 0;
    // Whether bytes sent have not reached the peer yet (not acknowledged by it): the network
    // lost them and they are being sent again. False where that cannot be told.
    virtual bool sendPending() const { return false; }
};

// A cancellable one-shot timer callback. Destroying the handle does not cancel it.
class TimerHandle {
public:
    TimerHandle() = default;
    explicit TimerHandle(std::shared_ptr<bool> alive) : alive_(std::move(alive)) {}
    void cancel() {
        if (alive_) *alive_ = false;
    }
    bool pending() const { return alive_ && *alive_; }

private:
    std::shared_ptr<bool> alive_;
};

// Exclusive use of something that every program on this machine shares, such as a fixed local
// UDP port; held until destroyed. The system drops it with its process, however that ends.
class MachineLock {
public:
    virtual ~MachineLock() = default;
};

// A socket of another process on a UDP port, for the user.
struct UdpPortHolder {
    std::string address; // the local address it is bound to, "0.0.0.0" for all
    std::uint16_t port = 0;
    // "プロセス 1234、ユーザー nobody", or "ユーザー nobody" where its process cannot be seen.
    std::string who;
};

// How much longer than its timeout a wait for a machine-wide lock may last in all.
constexpr std::uint32_t kMachineLockLongestWaitFactor = 6;

class Platform {
public:
    virtual ~Platform() = default;

    // The 32-bit millisecond tick count; wraps after about 49.7 days.
    virtual std::uint32_t tick() const = 0;

    // Processes the events that are pending now; never blocks.
    virtual void pump() = 0;
    // Processes pending events; when there are none, blocks until one arrives or maxMs pass.
    // Never spins: a wait that nothing answers costs no CPU.
    virtual void waitForEvents(std::uint32_t maxMs) = 0;
    // Blocks for ms milliseconds without processing any event.
    virtual void sleep(std::uint32_t ms) = 0;

    // Runs cb once after ms milliseconds, from the event loop.
    virtual TimerHandle callLater(std::uint32_t ms, std::function<void()> cb) = 0;

    virtual std::unique_ptr<TcpClient> createTcpClient() = 0;
    virtual std::unique_ptr<TcpServer> createTcpServer() = 0;
    virtual std::unique_ptr<UdpEndpoint> createUdpEndpoint() = 0;
    virtual std::unique_ptr<SerialPort> createSerialPort() = 0;

    // Takes the machine-wide lock called name (letters, digits, '-' and '.') at once; null
    // while another process holds it, or when it cannot be made.
    virtual std::unique_ptr<MachineLock> tryLockMachineWide(const std::string& name) = 0;

    // Pumps until cond() holds or timeoutMs pass; true when cond() held.
    bool waitUntil(const std::function<bool()>& cond, std::uint32_t timeoutMs);

    // Takes the machine-wide lock called name; while another holds it, processes events and
    // waits. Null when it was not had. Where the platform can queue the waiters (Linux), they
    // are served in the order they came, each woken by the release before its turn, and a
    // waiter gives up only when the queue has not moved for timeoutMs; elsewhere a waiter looks
    // again every few milliseconds, for at most timeoutMs.
    // A wait for such a lock ends after kMachineLockLongestWaitFactor times timeoutMs at the
    // latest, however the queue moves.
    virtual std::unique_ptr<MachineLock> lockMachineWide(const std::string& name,
                                                         std::uint32_t timeoutMs);

    // Who holds the machine-wide lock called name, for the user ("プロセス 1234、ユーザー nobody"),
    // where the platform can tell; empty when nobody holds it or it cannot tell.
    virtual std::string machineLockHolder(const std::string& name) {
        (void)name;
        return {};
    }

    // Another process's socket on this machine's UDP port that takes the datagrams peer sends to
    // that port from this process: one bound to the port on the local address those datagrams
    // arrive at (more specifically than an endpoint on all addresses) or on all addresses, and
    // not connected to someone else. Sockets of this process, and one bound to peer's own
    // address (the peer itself, running on this machine), are not counted. Nothing when none is
    // found or the platform cannot tell (the virtual network keeps no such sockets).
    virtual std::optional<UdpPortHolder> udpPortHolder(const std::string& peer,
                                                       std::uint16_t port) {
        (void)peer;
        (void)port;
        return std::nullopt;
    }
};

} // namespace pyx
