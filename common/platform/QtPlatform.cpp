#include "platform/QtPlatform.h"

#include "platform/LocalSockets.h"
#include "platform/Stopwatch.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QEventLoop>
#include <QHostAddress>
#include <QNetworkDatagram>
#include <QPointer>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QSerialPort>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QUdpSocket>

#include <chrono>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <vector>
#else
#include <QLockFile>
#endif

namespace pyx {

namespace {

QHostAddress toAddress(const std::string& a) {
    if (a.empty() || a == "0.0.0.0") return QHostAddress(QHostAddress::AnyIPv4);
    return QHostAddress(QString::fromStdString(a));
}

// Qt reports a peer's orderly close and a reset alike (RemoteHostClosedError), and has closed
// its descriptor by the time it says so. A second descriptor of the socket, held while the
// connection is up, keeps the socket's TCP state readable at that moment: after an orderly close
// it waits in CLOSE_WAIT, after a reset it is closed.
class PeerCloseProbe {
public:
    PeerCloseProbe() = default;
    PeerCloseProbe(const PeerCloseProbe&) = delete;
    PeerCloseProbe& operator=(const PeerCloseProbe&) = delete;
    ~PeerCloseProbe() { release(); }

    void hold([[maybe_unused]] qintptr descriptor) {
        release();
#ifdef Q_OS_LINUX
        if (descriptor >= 0) fd_ = ::fcntl(int(descriptor), F_DUPFD_CLOEXEC, 0);
#endif
    }
    void release() {
#ifdef Q_OS_UNIX
        if (fd_ >= 0) ::close(fd_);
#endif
        fd_ = -1;
    }
    // True when the peer closed the connection in order; false after a reset, or when it
    // cannot be told.
    bool closedInOrder() const {
#ifdef Q_OS_LINUX
        tcp_info info{};
        socklen_t len = sizeof info;
        return fd_ >= 0 && ::getsockopt(fd_, IPPROTO_TCP, TCP_INFO, &info, &len) == 0 &&
               info.tcpi_state == TCP_CLOSE_WAIT;
#else
        return false;
#endif
    }
    // True while the connection has segments out that the peer has not acknowledged.
    bool unacknowledged() const {
#ifdef Q_OS_LINUX
        tcp_info info{};
        socklen_t len = sizeof info;
        return fd_ >= 0 && ::getsockopt(fd_, IPPROTO_TCP, TCP_INFO, &info, &len) == 0 &&
               info.tcpi_unacked > 0;
#else
        return false;
#endif
    }

private:
    int fd_ = -1;
};

// Wraps a QTcpSocket; used for client connections and for accepted ones. Its read buffer is
// capped: once full, Qt stops reading from the socket until the program reads.
class QtStream : public TcpClient {
public:
    explicit QtStream(QTcpSocket* socket) : socket_(socket) {
        socket_->setReadBufferSize(qint64(kReadBufferSize));
        QObject::connect(socket_, &QTcpSocket::connected, socket_, [this] {
            socket_->setSocketOption(QAbstractSocket::LowDelayOption, 1);
            probe_.hold(socket_->socketDescriptor());
            if (handlers_.onConnect) handlers_.onConnect();
        });
        QObject::connect(socket_, &QTcpSocket::stateChanged, socket_,
                         [this](QAbstractSocket::SocketState s) {
                             if (s != QAbstractSocket::ConnectedState) probe_.release();
                         });
        QObject::connect(socket_, &QTcpSocket::disconnected, socket_, [this] {
            if (handlers_.onDisconnect) handlers_.onDisconnect();
        });
        QObject::connect(socket_, &QTcpSocket::readyRead, socket_, [this] { raiseRead(); });
        QObject::connect(socket_, &QTcpSocket::errorOccurred, socket_,
                         [this](QAbstractSocket::SocketError e) {
                             // An orderly close by the peer is only a disconnect.
                             if (e == QAbstractSocket::RemoteHostClosedError &&
                                 probe_.closedInOrder())
                                 return;
                             if (handlers_.onError)
                                 handlers_.onError(socket_->errorString().toStdString());
                         });
        if (socket_->state() == QAbstractSocket::ConnectedState) {
            socket_->setSocketOption(QAbstractSocket::LowDelayOption, 1);
            probe_.hold(socket_->socketDescriptor());
        }
    }
    ~QtStream() override {
        probe_.release();
        socket_->disconnect();
        socket_->abort();
        socket_->deleteLater();
    }

    void setHandlers(Handlers h) override { handlers_ = std::move(h); }
    State state() const override {
        switch (socket_->state()) {
        case QAbstractSocket::ConnectedState:
            return State::Connected;
        case QAbstractSocket::HostLookupState:
        case QAbstractSocket::ConnectingState:
            return State::Connecting;
        case QAbstractSocket::ClosingState:
            return State::Closing;
        default:
            return State::Unconnected;
        }
    }
    std::int64_t send(const std::uint8_t* data, std::size_t n) override {
        if (socket_->state() != QAbstractSocket::ConnectedState) return -1;
        const qint64 w = socket_->write(reinterpret_cast<const char*>(data), qint64(n));
        socket_->flush();
        return w;
    }
    std::size_t bytesAvailable() const override { return std::size_t(socket_->bytesAvailable()); }
    std::size_t read(std::uint8_t* buf, std::size_t maxLen) override {
        const qint64 r = socket_->read(reinterpret_cast<char*>(buf), qint64(maxLen));
        return r > 0 ? std::size_t(r) : 0;
    }
    bool sendPending() const override {
        return socket_->state() == QAbstractSocket::ConnectedState &&
               (socket_->bytesToWrite() > 0 || probe_.unacknowledged());
    }
    void close() override { socket_->disconnectFromHost(); }
    void reset() override {
        probe_.release();
#ifdef Q_OS_UNIX
        // A zero linger time makes the close a reset.
        const qintptr fd = socket_->socketDescriptor();
        if (fd >= 0) {
            const linger now{1, 0};
            ::setsockopt(int(fd), SOL_SOCKET, SO_LINGER, &now, sizeof now);
        }
#endif
        socket_->abort();
    }
    std::string peerAddress() const override {
        QHostAddress a = socket_->peerAddress();
        bool ok = false;
        const quint32 v4 = a.toIPv4Address(&ok);
        return (ok ? QHostAddress(v4) : a).toString().toStdString();
    }
    void connectTo(const std::string& host, std::uint16_t port) override {
        socket_->abort();
        socket_->connectToHost(QString::fromStdString(host), port);
    }

private:
    // The read handler may take only part of what waits; it is raised again for the rest.
    void raiseRead() {
        if (!handlers_.onReadyRead || socket_->bytesAvailable() <= 0) return;
        const qint64 before = socket_->bytesAvailable();
        handlers_.onReadyRead();
        const qint64 after = socket_->bytesAvailable();
        if (after > 0 && after < before && !rePosted_) {
            rePosted_ = true;
            QMetaObject::invokeMethod(
                socket_,
                [this] {
                    rePosted_ = false;
                    raiseRead();
                },
                Qt::QueuedConnection);
        }
    }

    QTcpSocket* socket_;
    Handlers handlers_;
    PeerCloseProbe probe_;
    bool rePosted_ = false;
};

class QtServer : public TcpServer {
public:
    QtServer() {
        QObject::connect(&server_, &QTcpServer::newConnection, &server_, [this] {
            while (QTcpSocket* s = server_.nextPendingConnection()) {
                s->setParent(nullptr);
                auto stream = std::make_shared<QtStream>(s);
                if (onConnection_) onConnection_(stream);
            }
        });
    }
    void setOnConnection(std::function<void(std::shared_ptr<TcpStream>)> cb) override {
        onConnection_ = std::move(cb);
    }
    bool listen(const std::string& address, std::uint16_t port) override {
        server_.close();
        return server_.listen(toAddress(address), port);
    }
    void close() override { server_.close(); }
    bool isListening() const override { return server_.isListening(); }
    std::uint16_t port() const override { return server_.serverPort(); }

private:
    QTcpServer server_;
    std::function<void(std::shared_ptr<TcpStream>)> onConnection_;
};

class QtUdp : public UdpEndpoint {
public:
    QtUdp() {
        QObject::connect(&socket_, &QUdpSocket::readyRead, &socket_, [this] {
            while (socket_.hasPendingDatagrams()) {
                QNetworkDatagram d = socket_.receiveDatagram();
                if (!onDatagram_) continue;
                Datagram out;
                const QByteArray payload = d.data();
                out.data.assign(payload.begin(), payload.end());
                bool ok = false;
                const quint32 v4 = d.senderAddress().toIPv4Address(&ok);
                out.fromAddress =
                    (ok ? QHostAddress(v4) : d.senderAddress()).toString().toStdString();
                out.fromPort = std::uint16_t(d.senderPort());
                onDatagram_(out);
            }
        });
    }
    void setOnDatagram(std::function<void(const Datagram&)> cb) override {
        onDatagram_ = std::move(cb);
    }
    bool bind(const std::string& address, std::uint16_t port) override {
        socket_.abort();
        return socket_.bind(toAddress(address), port,
                            QAbstractSocket::ShareAddress | QAbstractSocket::ReuseAddressHint);
    }
    std::int64_t sendTo(const std::string& host, std::uint16_t port, const Bytes& data) override {
        return socket_.writeDatagram(reinterpret_cast<const char*>(data.data()),
                                     qint64(data.size()), toAddress(host), port);
    }
    void close() override { socket_.abort(); }
    bool isBound() const override { return socket_.state() == QAbstractSocket::BoundState; }
    void setReceiveBuffer(int bytes) override {
        socket_.setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, bytes);
    }

private:
    QUdpSocket socket_;
    std::function<void(const Datagram&)> onDatagram_;
};

class QtSerial : public SerialPort {
public:
    QtSerial() {
        QObject::connect(&port_, &QSerialPort::readyRead, &port_, [this] {
            if (onReadyRead_) onReadyRead_();
        });
    }
    void setOnReadyRead(std::function<void()> cb) override { onReadyRead_ = std::move(cb); }
    bool open(const std::string& name, int baud) override {
        if (port_.isOpen()) port_.close();
        port_.setPortName(QString::fromStdString(name));
        port_.setBaudRate(baud);
        port_.setDataBits(QSerialPort::Data8);
        port_.setParity(QSerialPort::NoParity);
        port_.setStopBits(QSerialPort::OneStop);
        port_.setFlowControl(QSerialPort::NoFlowControl);
        if (!port_.open(QIODevice::ReadWrite)) return false;
        port_.setDataTerminalReady(false);
        port_.setRequestToSend(false);
        return true;
    }
    void close() override {
        if (port_.isOpen()) port_.close();
    }
    bool isOpen() const override { return port_.isOpen(); }
    std::int64_t write(const Bytes& data) override {
        return port_.write(reinterpret_cast<const char*>(data.data()), qint64(data.size()));
    }
    std::size_t bytesAvailable() const override { return std::size_t(port_.bytesAvailable()); }
    std::size_t read(std::uint8_t* buf, std::size_t maxLen) override {
        const qint64 r = port_.read(reinterpret_cast<char*>(buf), qint64(maxLen));
        return r > 0 ? std::size_t(r) : 0;
    }

private:
    QSerialPort port_;
    std::function<void()> onReadyRead_;
};

#if defined(Q_OS_LINUX)
// A listening socket bound to a name in the abstract socket namespace: no file that anyone could
// plant, replace or leave behind, and scoped like the UDP port it guards (one per network
// namespace). The kernel frees the name when the process ends, however it ends.
//
// The socket is also the queue of the waiters: each connects to it, and the kernel keeps their
// connections in the order they came. A holder that lets go takes every connection waiting
// there, behind those handed to it, and hands the first waiter still there the listening socket
// itself (SCM_RIGHTS) together with the others' connections, so the queue goes on in its order;
// each of the others is told that the queue moved. Only when nobody waits does the name go. A
// waiter whose holder ends without handing over (killed) sees its connection end and tries
// again.
sockaddr_un abstractAddress(const std::string& name, socklen_t& length) {
    sockaddr_un addr {};
    addr.sun_family = AF_UNIX;
    const std::string key = "pyx-" + name + ".lock";
    const std::size_t n = std::min(key.size(), sizeof addr.sun_path - 1);
    std::memcpy(addr.sun_path + 1, key.data(), n); // sun_path[0] = 0: abstract
    length = socklen_t(offsetof(sockaddr_un, sun_path) + 1 + n);
    return addr;
}

// The messages on a waiter's connection: the lock itself, or the news that the queue moved.
constexpr char kLockByte = 'L';
constexpr char kMovedByte = 'M';
// Waiters' connections handed on with the lock (the kernel passes at most 253 descriptors in
// one message); any beyond see their connection end and queue again.
constexpr std::size_t kHandedWaiters = 200;

// One byte with room for the listening socket and the waiters' connections beside it.
struct HandOver {
    char byte = kLockByte;
    iovec iov{&byte, 1};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * (1 + kHandedWaiters))] = {};
    msghdr msg{};
    HandOver() {
        msg.msg_iov = &iov;
        msg.msg_iovlen = 1;
        msg.msg_control = control;
        msg.msg_controllen = sizeof control;
    }
    HandOver(const HandOver&) = delete;
    HandOver& operator=(const HandOver&) = delete;
};

bool sendLock(int to, int listener, const std::vector<int>& queue) {
    HandOver h;
    std::vector<int> fds{listener};
    fds.insert(fds.end(), queue.begin(), queue.end());
    h.msg.msg_controllen = CMSG_SPACE(sizeof(int) * fds.size());
    cmsghdr* c = CMSG_FIRSTHDR(&h.msg);
    c->cmsg_level = SOL_SOCKET;
    c->cmsg_type = SCM_RIGHTS;
    c->cmsg_len = CMSG_LEN(sizeof(int) * fds.size());
    std::memcpy(CMSG_DATA(c), fds.data(), sizeof(int) * fds.size());
    return ::sendmsg(to, &h.msg, MSG_NOSIGNAL | MSG_DONTWAIT) == 1;
}

void sendMoved(int to) {
    const char byte = kMovedByte;
    (void)::send(to, &byte, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
}

// What came on a waiter's connection.
struct Message {
    enum Kind { Nothing, Moved, Lock, Ended } kind = Nothing;
    int listener = -1;
    std::vector<int> queue; // the waiters behind, with the lock
};

Message receiveMessage(int from) {
    HandOver h;
    const ssize_t n = ::recvmsg(from, &h.msg, MSG_CMSG_CLOEXEC | MSG_DONTWAIT);
    Message m;
    if (n < 0) {
        if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) m.kind = Message::Ended;
        return m;
    }
    if (n == 0) {
        m.kind = Message::Ended;
        return m;
    }
    std::vector<int> fds;
    for (cmsghdr* c = CMSG_FIRSTHDR(&h.msg); c; c = CMSG_NXTHDR(&h.msg, c))
        if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_RIGHTS) {
            const std::size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
            for (std::size_t i = 0; i < count; ++i) {
                int fd = -1;
                std::memcpy(&fd, CMSG_DATA(c) + i * sizeof(int), sizeof(int));
                fds.push_back(fd);
            }
        }
    if (h.byte == kLockByte && !fds.empty()) {
        m.kind = Message::Lock;
        m.listener = fds.front();
        m.queue.assign(fds.begin() + 1, fds.end());
        return m;
    }
    for (int fd : fds) ::close(fd); // nothing is handed with any other message
    m.kind = h.byte == kMovedByte ? Message::Moved : Message::Ended;
    return m;
}

// Whether fd is the listening socket bound to name: what a holder hands over must be the lock
// itself, not a socket of its own making.
bool isListenerOf(int fd, const std::string& name) {
    socklen_t expectedLength = 0;
    const sockaddr_un expected = abstractAddress(name, expectedLength);
    sockaddr_un addr {};
    socklen_t length = sizeof addr;
    int listening = 0;
    socklen_t optLength = sizeof listening;
    return ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length) == 0 &&
           length == expectedLength && std::memcmp(&addr, &expected, length) == 0 &&
           ::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &optLength) == 0 && listening;
}

// Who made the socket at the other end of a waiter's connection: the process that took the name.
bool holderOf(int connection, ucred& who) {
    socklen_t length = sizeof who;
    return ::getsockopt(connection, SOL_SOCKET, SO_PEERCRED, &who, &length) == 0;
}

// A holder whose word about the queue counts: one of this user's programs or the system's.
// Anyone else may hold the name too (it is open to every user), but its news that the queue
// moved keeps no one waiting longer.
bool trustedHolder(const ucred& who) {
    return who.uid == 0 || who.uid == ::geteuid();
}

class AbstractNameLock : public MachineLock {
public:
    explicit AbstractNameLock(int listener, std::vector<int> queue = {})
        : listener_(listener), queue_(std::move(queue)) {}
    ~AbstractNameLock() override {
        // Those handed on come first, then those who queued since, in their order.
        for (;;) {
            const int waiter = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (waiter < 0) break; // nobody else waits (the socket never blocks)
            queue_.push_back(waiter);
        }
        // The first waiter still there gets the lock; one that has gone is passed over.
        for (std::size_t i = 0; i < queue_.size(); ++i) {
            const auto restBegin = queue_.begin() + std::ptrdiff_t(i + 1);
            const auto restEnd =
                queue_.begin() + std::ptrdiff_t(std::min(queue_.size(), i + 1 + kHandedWaiters));
            if (!sendLock(queue_[i], listener_, std::vector<int>(restBegin, restEnd))) continue;
            for (auto it = restBegin; it != restEnd; ++it) sendMoved(*it);
            break;
        }
        for (int fd : queue_) ::close(fd);
        ::close(listener_);
    }
    static std::unique_ptr<MachineLock> tryTake(const std::string& name) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0) return nullptr;
        socklen_t length = 0;
        const sockaddr_un addr = abstractAddress(name, length);
        if (::bind(fd, reinterpret_cast<const sockaddr*>(&addr), length) != 0 ||
            ::listen(fd, SOMAXCONN) != 0) {
            ::close(fd);
            return nullptr;
        }
        return std::make_unique<AbstractNameLock>(fd);
    }

    // A connection queued behind the holder of name, or -1 when there is no holder to queue
    // behind (refused: the name is free again) or its queue is full (again: -1, errno EAGAIN).
    static int queueBehind(const std::string& name) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0) return -1;
        socklen_t length = 0;
        const sockaddr_un addr = abstractAddress(name, length);
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), length) != 0) {
            const int code = errno;
            ::close(fd);
            errno = code;
            return -1;
        }
        return fd;
    }

private:
    int listener_;
    std::vector<int> queue_; // waiters' connections handed to this holder, in their order
};
#elif defined(Q_OS_UNIX)
// flock() on a file in the per-user runtime folder, which no other user can write: opened
// without following a link and without blocking on a FIFO, and only when it is a plain file.
class FileMachineLock : public MachineLock {
public:
    explicit FileMachineLock(int fd) : fd_(fd) {}
    ~FileMachineLock() override { ::close(fd_); }

    static std::unique_ptr<MachineLock> tryTake(const QByteArray& path) {
        const int fd =
            ::open(path.constData(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
        if (fd < 0) return nullptr;
        struct stat st {};
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            ::close(fd);
            return nullptr;
        }
        return std::make_unique<FileMachineLock>(fd);
    }

private:
    int fd_;
};
#else
class FileMachineLock : public MachineLock {
public:
    explicit FileMachineLock(const QString& path) : file_(path) { file_.setStaleLockTime(0); }
    static std::unique_ptr<MachineLock> tryTake(const QString& path) {
        auto lock = std::make_unique<FileMachineLock>(path);
        if (!lock->file_.tryLock(0)) return nullptr;
        return lock;
    }

private:
    QLockFile file_;
};
#endif

} // namespace

QtPlatform::QtPlatform() {
    wake_.setSingleShot(true);
    wake_.setTimerType(Qt::PreciseTimer);
    // The timer only has to wake a blocked wait; it needs no handler.
    QObject::connect(&wake_, &QTimer::timeout, &context_, [] {});
}

QtPlatform::~QtPlatform() = default;

std::uint32_t QtPlatform::tick() const {
    using namespace std::chrono;
    return std::uint32_t(
        duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

void QtPlatform::pump() {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void QtPlatform::waitForEvents(std::uint32_t maxMs) {
    if (maxMs == 0) {
        pump();
        return;
    }
    wake_.start(int(std::min<std::uint32_t>(maxMs, 0x7FFFFFFF)));
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    wake_.stop();
}

void QtPlatform::sleep(std::uint32_t ms) {
    QThread::msleep(ms);
}

TimerHandle QtPlatform::callLater(std::uint32_t ms, std::function<void()> cb) {
    auto alive = std::make_shared<bool>(true);
    QTimer::singleShot(std::chrono::milliseconds(ms), Qt::PreciseTimer, &context_,
                       [alive, cb = std::move(cb)] {
                           if (!*alive) return;
                           *alive = false;
                           cb();
                       });
    return TimerHandle(alive);
}

std::unique_ptr<TcpClient> QtPlatform::createTcpClient() {
    return std::make_unique<QtStream>(new QTcpSocket());
}

std::unique_ptr<TcpServer> QtPlatform::createTcpServer() {
    return std::make_unique<QtServer>();
}

std::unique_ptr<UdpEndpoint> QtPlatform::createUdpEndpoint() {
    return std::make_unique<QtUdp>();
}

std::unique_ptr<SerialPort> QtPlatform::createSerialPort() {
    return std::make_unique<QtSerial>();
}

#if defined(Q_OS_LINUX)
std::unique_ptr<MachineLock> QtPlatform::lockMachineWide(const std::string& name,
                                                         std::uint32_t timeoutMs) {
    Stopwatch sw(*this);
    sw.start();
    // However the queue moves, a wait ends by this deadline: a holder that never lets go (or one
    // that keeps telling of moves that never reach us) holds up nobody for ever.
    Stopwatch whole(*this);
    whole.start();
    const std::uint32_t longest = timeoutMs * kMachineLockLongestWaitFactor;
    auto left = [&] { return std::min(sw.remaining(timeoutMs), whole.remaining(longest)); };
    for (;;) {
        if (auto lock = AbstractNameLock::tryTake(name)) return lock;
        const int queued = AbstractNameLock::queueBehind(name);
        if (queued < 0) {
            // Refused: the holder has just let go; the name is free to take. A full queue (far
            // more waiters than any machine of ours runs) is looked at again a little later.
            const bool full = errno == EAGAIN;
            const std::uint32_t rest = left();
            if (rest == 0) return nullptr;
            if (full) waitForEvents(std::min<std::uint32_t>(rest, 20));
            continue;
        }
        ucred holder {};
        const bool trusted = holderOf(queued, holder) && trustedHolder(holder);
        // Woken when the holder hands over the lock, tells that the queue moved, or ends
        // without doing so. Only a queue that stops moving for timeoutMs is given up.
        bool readable = false;
        QSocketNotifier notifier(queued, QSocketNotifier::Read);
        QObject::connect(&notifier, &QSocketNotifier::activated, &notifier,
                         [&readable, &notifier] {
                             readable = true;
                             notifier.setEnabled(false);
                         });
        Message m;
        while (m.kind != Message::Lock && m.kind != Message::Ended) {
            if (!readable) {
                const std::uint32_t rest = left();
                if (rest == 0) {
                    ::close(queued); // leaves the queue: a holder passes over it
                    return nullptr;
                }
                waitForEvents(rest);
                continue;
            }
            m = receiveMessage(queued);
            if (m.kind == Message::Moved && trusted) sw.start();
            if (m.kind == Message::Lock && !isListenerOf(m.listener, name)) {
                // Not the lock: a socket of the sender's own. Nothing it sent is kept.
                ::close(m.listener);
                for (int fd : m.queue) ::close(fd);
                m = Message{};
                m.kind = Message::Ended;
            }
            readable = false;
            notifier.setEnabled(true);
        }
        ::close(queued);
        if (m.kind == Message::Lock)
            return std::make_unique<AbstractNameLock>(m.listener, std::move(m.queue));
        if (trusted) {
            sw.start(); // the holder is gone: the queue moved on
        } else if (const std::uint32_t rest = left()) {
            // Another user's holder that ends each connection at once: queued again only at a
            // pace that costs no time of the processor.
            waitForEvents(std::min<std::uint32_t>(rest, 50));
        }
        // The holder ended without handing over: the name is free, or taken by the next.
    }
}
#endif

std::string QtPlatform::machineLockHolder(const std::string& name) {
#if defined(Q_OS_LINUX)
    const int connection = AbstractNameLock::queueBehind(name);
    if (connection < 0) return {};
    ucred who {};
    const bool known = holderOf(connection, who);
    ::close(connection); // gone from the queue at once: the holder passes over it
    if (!known) return {};
    return HolderText(long(who.pid), unsigned(who.uid));
#else
    (void)name;
    return {};
#endif
}

std::optional<UdpPortHolder> QtPlatform::udpPortHolder(const std::string& peer,
                                                       std::uint16_t port) {
    return FindUdpPortHolder(peer, port);
}

std::unique_ptr<MachineLock> QtPlatform::tryLockMachineWide(const std::string& name) {
#if defined(Q_OS_LINUX)
    return AbstractNameLock::tryTake(name);
#else
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty()) folder = QDir::tempPath();
    const QString path = folder + QStringLiteral("/pyx-") + QString::fromStdString(name) + ".lock";
#ifdef Q_OS_UNIX
    return FileMachineLock::tryTake(QFile::encodeName(path));
#else
    return FileMachineLock::tryTake(path);
#endif
#endif
}

} // namespace pyx
