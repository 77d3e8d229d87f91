#include "platform/QtPlatform.h"

#include "Exchange.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <ctime>
#include <cstdio>
#include <sys/stat.h>
#include <qplatformdefs.h>
#ifdef Q_OS_LINUX
#include <QHostAddress>
#include <QUdpSocket>

#include <arpa/inet.h>
#include <csignal>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

using pyx::test::Client;
using pyx::test::ReplyPeer;

double cpuSeconds() {
    return double(std::clock()) / CLOCKS_PER_SEC;
}

TEST(QtPlatform, RequestReplyAndTimeoutOverLoopback) {
    pyx::QtPlatform platform;
    ReplyPeer peer(platform, 50);
    ASSERT_TRUE(peer.listen("127.0.0.1", 0));
    Client client(platform);
    ASSERT_TRUE(client.open("127.0.0.1", peer.port(), 2000));

    client.send("ping");
    ASSERT_TRUE(client.waitRx(7, 4000));
    EXPECT_EQ(client.rx, "OK:ping");

    // An unanswered wait blocks instead of spinning: it burns (almost) no CPU.
    const std::uint32_t t0 = platform.tick();
    const double cpu0 = cpuSeconds();
    client.send("quiet");
    EXPECT_FALSE(client.waitRx(1, 600));
    const std::uint32_t waited = platform.tick() - t0;
    EXPECT_GE(waited, 600u);
    EXPECT_LT(cpuSeconds() - cpu0, 0.2);
}

TEST(QtPlatform, RefusedConnectionIsReported) {
    pyx::QtPlatform platform;
    std::uint16_t freePort;
    {
        ReplyPeer probe(platform, 0);
        ASSERT_TRUE(probe.listen("127.0.0.1", 0));
        freePort = probe.port();
    }
    Client client(platform);
    EXPECT_FALSE(client.open("127.0.0.1", freePort, 2000));
    EXPECT_EQ(client.errors, 1);
}

TEST(QtPlatform, PeerCloseIsADisconnectAndPeerResetAnErrorFirst) {
    pyx::QtPlatform platform;
    EXPECT_EQ(pyx::test::peerEndings(platform, platform, "127.0.0.1", 0),
              (std::vector<std::string>{"cd", "ced"}));
}

// A peer that sends faster than the program reads fills the stream's buffer up to its cap and no
// further; what waits beyond it comes in as the program reads, none of it lost.
TEST(QtPlatform, ReadBufferIsCappedAndDrainsWithoutLoss) {
    pyx::QtPlatform platform;
    ReplyPeer peer(platform, 0);
    ASSERT_TRUE(peer.listen("127.0.0.1", 0));
    Client client(platform);
    ASSERT_TRUE(client.open("127.0.0.1", peer.port(), 2000));
    client.send("x");
    ASSERT_TRUE(client.waitRx(4, 2000));

    constexpr std::size_t kTotal = 8 << 20;
    pyx::Bytes data(kTotal);
    for (std::size_t i = 0; i < kTotal; ++i) data[i] = std::uint8_t(i * 7 + (i >> 12));
    client.reading = false;
    client.rx.clear();
    peer.sendToAll(data);
    platform.waitUntil([] { return false; }, 500);
    EXPECT_GT(client.socket->bytesAvailable(), 0u);
    EXPECT_LE(client.socket->bytesAvailable(), pyx::TcpStream::kReadBufferSize);

    std::string all;
    std::uint8_t buf[4096];
    platform.waitUntil(
        [&] {
            while (std::size_t n = client.socket->read(buf, sizeof buf))
                all.append(reinterpret_cast<char*>(buf), n);
            return all.size() >= kTotal;
        },
        10000);
    ASSERT_EQ(all.size(), kTotal);
    EXPECT_TRUE(std::equal(data.begin(), data.end(),
                           reinterpret_cast<const std::uint8_t*>(all.data())));
}

TEST(QtPlatform, UdpWithSharedPortReachesTheSpecificBinding) {
    pyx::QtPlatform platform;
    auto any = platform.createUdpEndpoint();
    auto dev = platform.createUdpEndpoint();
    std::vector<pyx::Datagram> atAny, atDev;
    any->setOnDatagram([&](const pyx::Datagram& d) { atAny.push_back(d); });
    dev->setOnDatagram([&](const pyx::Datagram& d) {
        atDev.push_back(d);
        dev->sendTo(d.fromAddress, d.fromPort, {0, 0, 0, 0xF9});
    });
    const std::uint16_t port = 30999;
    ASSERT_TRUE(any->bind("", port));
    ASSERT_TRUE(dev->bind("127.0.0.2", port));
    any->sendTo("127.0.0.2", port, {0, 0, 0, 0xF8});
    ASSERT_TRUE(platform.waitUntil([&] { return !atAny.empty(); }, 2000));
    ASSERT_EQ(atDev.size(), 1u);
    EXPECT_EQ(atDev[0].fromPort, port);
    EXPECT_EQ(atAny[0].fromAddress, "127.0.0.2");
}

#ifdef Q_OS_LINUX
// Another process's socket on a UDP port that takes what a peer sends back to this process: one on
// the address the peer's datagrams come to (here 127.0.0.1), the most specific first, or on all
// addresses. Not counted: this process's own, one on the peer's own address (a simulated R/W on
// this machine), one on another address, one connected to someone else.
TEST(QtPlatform, UdpPortHolderIsAnotherProcessThatGetsThePeersDatagrams) {
    pyx::QtPlatform platform;
    QUdpSocket probe;
    ASSERT_TRUE(probe.bind(QHostAddress("127.0.0.1"), 0));
    const std::uint16_t port = probe.localPort();
    probe.close();
    const std::string peer = "127.0.0.3";
    struct Socket {
        const char* address;
        const char* connectedTo = nullptr;
    };
    const passwd* me = ::getpwuid(::getuid());
    ASSERT_NE(me, nullptr);
    const struct {
        const char* what;
        std::vector<Socket> theirs;
        bool ours;
        int found; // index into theirs; -1: none
    } cases[] = {
        {"on the replies' address", {{"127.0.0.1"}}, true, 0},
        {"on all addresses", {{"0.0.0.0"}}, false, 0},
        {"the more specific of two", {{"0.0.0.0"}, {"127.0.0.1"}}, false, 1},
        {"only our own", {}, true, -1},
        {"the peer itself", {{"127.0.0.3"}}, true, -1},
        {"another address", {{"127.0.0.5"}}, true, -1},
        {"connected elsewhere", {{"127.0.0.1", "127.0.0.9"}}, true, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<pyx::UdpEndpoint> ours;
        if (c.ours) {
            ours = platform.createUdpEndpoint();
            ASSERT_TRUE(ours->bind("", port));
        }
        std::vector<pid_t> children;
        for (const Socket& s : c.theirs) {
            int ready[2];
            ASSERT_EQ(::pipe(ready), 0);
            const pid_t child = ::fork();
            if (child == 0) {
                const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
                const int on = 1;
                ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
                sockaddr_in a{};
                a.sin_family = AF_INET;
                a.sin_port = htons(port);
                ::inet_pton(AF_INET, s.address, &a.sin_addr);
                if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) _exit(3);
                if (s.connectedTo) {
                    ::inet_pton(AF_INET, s.connectedTo, &a.sin_addr);
                    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) _exit(4);
                }
                (void)!::write(ready[1], "R", 1);
                for (;;) ::pause();
            }
            ::close(ready[1]);
            char byte = 0;
            EXPECT_EQ(::read(ready[0], &byte, 1), 1) << "the other process did not bind";
            ::close(ready[0]);
            children.push_back(child);
        }
        const std::optional<pyx::UdpPortHolder> holder = platform.udpPortHolder(peer, port);
        if (c.found < 0) {
            EXPECT_FALSE(holder) << holder->address << " " << holder->who;
        } else {
            EXPECT_TRUE(holder);
        }
        if (c.found >= 0 && holder) {
            EXPECT_EQ(holder->address, c.theirs[std::size_t(c.found)].address);
            EXPECT_EQ(holder->port, port);
            EXPECT_EQ(holder->who, "プロセス " + std::to_string(children[std::size_t(c.found)]) +
                                       "、ユーザー " + me->pw_name);
        }
        for (pid_t child : children) {
            ::kill(child, SIGKILL);
            ::waitpid(child, nullptr, 0);
        }
    }
}
#endif

// The machine-wide lock is the system's: shared with other processes, waited for while events go
// on, and given back by the system when its holder is killed. It is no file in a folder that
// others can write, so nothing planted there (a FIFO, a link) can hang or redirect it.
TEST(QtPlatform, MachineWideLockBetweenProcesses) {
    pyx::QtPlatform platform;
    const std::string name = "test-" + std::to_string(QCoreApplication::applicationPid());
    const QString planted = QDir::tempPath() + "/pyx-" + QString::fromStdString(name) + ".lock";
    ASSERT_EQ(::mkfifo(QFile::encodeName(planted).constData(), 0666), 0);

    auto held = platform.tryLockMachineWide(name);
    ASSERT_TRUE(held);
    EXPECT_FALSE(platform.tryLockMachineWide(name));
    // Given back from a timer while another wait for it runs: the timer fires during the wait.
    platform.callLater(50, [&] { held.reset(); });
    auto again = platform.lockMachineWide(name, 10000);
    ASSERT_TRUE(again);
    again.reset();

    // Another process (this program, started to hold it) holds it until it is killed.
    QProcess holder;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("PYX_TEST_HOLD_MACHINE_LOCK", QString::fromStdString(name));
    holder.setProcessEnvironment(env);
    holder.start(QCoreApplication::applicationFilePath(), {});
    ASSERT_TRUE(holder.waitForReadyRead(10000)); // it says so once it holds the lock
    ASSERT_FALSE(platform.tryLockMachineWide(name));
    EXPECT_FALSE(platform.lockMachineWide(name, 100));
    holder.kill();
    holder.waitForFinished(10000);
    EXPECT_TRUE(platform.tryLockMachineWide(name));
    // The FIFO planted where a lock file could be expected was never opened or changed.
    QT_STATBUF st;
    ASSERT_EQ(QT_LSTAT(QFile::encodeName(planted).constData(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    QFile::remove(planted);
}

// Waiters for the machine-wide lock are served in the order they came, each woken by the
// release before its turn; one whose holder is killed, or that gives up, does not stop the queue.
TEST(QtPlatform, MachineWideLockServesWaitersInTheOrderTheyCame) {
    pyx::QtPlatform platform;
    const std::string name = "queue-" + std::to_string(QCoreApplication::applicationPid());
    QTemporaryDir dir;
    const QString order = dir.path() + "/order";
    auto held = platform.tryLockMachineWide(name);
    ASSERT_TRUE(held);

    std::vector<std::unique_ptr<QProcess>> waiters;
    auto queue = [&](const QString& tag, const QString& timeoutMs, const QString& holdMs = "50") {
        auto p = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("PYX_TEST_QUEUE_FOR", QString::fromStdString(name));
        env.insert("PYX_TEST_QUEUE_TAG", tag);
        env.insert("PYX_TEST_QUEUE_FILE", order);
        env.insert("PYX_TEST_QUEUE_WAIT", timeoutMs);
        env.insert("PYX_TEST_QUEUE_HOLD", holdMs);
        p->setProcessEnvironment(env);
        p->start(QCoreApplication::applicationFilePath(), {});
        EXPECT_TRUE(p->waitForReadyRead(10000)); // "waiting": it is about to queue
        QThread::msleep(400);                    // ... and has queued
        waiters.push_back(std::move(p));
    };
    // C gives up while it waits; the others are served in their order after the holder.
    for (const char* tag : {"A", "B"}) queue(tag, "20000");
    queue("C", "300");
    for (const char* tag : {"D", "E"}) queue(tag, "20000");
    held.reset();
    for (auto& p : waiters) EXPECT_TRUE(p->waitForFinished(20000));
    QFile f(order);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("C-gave-up\nA\nB\nD\nE\n"));

    // A holder killed while others wait: the next one gets the lock all the same.
    waiters.clear();
    QProcess holder;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("PYX_TEST_HOLD_MACHINE_LOCK", QString::fromStdString(name));
    holder.setProcessEnvironment(env);
    holder.start(QCoreApplication::applicationFilePath(), {});
    ASSERT_TRUE(holder.waitForReadyRead(10000));
    f.close();
    QFile::remove(order);
    queue("F", "20000");
    holder.kill();
    holder.waitForFinished(10000);
    ASSERT_TRUE(waiters[0]->waitForFinished(20000));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("F\n"));

    // A queue that moves keeps its waiters however long it is: each holds the lock for a second,
    // and the last waits far longer in all than the three seconds it would wait for a queue
    // that stands still.
    waiters.clear();
    f.close();
    QFile::remove(order);
    held = platform.tryLockMachineWide(name);
    ASSERT_TRUE(held);
    for (const char* tag : {"G", "H", "I", "J"}) queue(tag, "3000", "1000");
    held.reset();
    for (auto& p : waiters) EXPECT_TRUE(p->waitForFinished(30000));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("G\nH\nI\nJ\n"));
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // Started by the queue test as a waiter: notes in the file when it had the lock (or gave
    // up), holds it a moment and lets go.
    if (const QByteArray name = qgetenv("PYX_TEST_QUEUE_FOR"); !name.isEmpty()) {
        pyx::QtPlatform platform;
        std::puts("waiting");
        std::fflush(stdout);
        auto lock = platform.lockMachineWide(name.toStdString(),
                                             qEnvironmentVariableIntValue("PYX_TEST_QUEUE_WAIT"));
        QFile f(qEnvironmentVariable("PYX_TEST_QUEUE_FILE"));
        if (!f.open(QIODevice::WriteOnly | QIODevice::Append)) return 2;
        f.write(qgetenv("PYX_TEST_QUEUE_TAG") + (lock ? "\n" : "-gave-up\n"));
        f.close();
        QThread::msleep(qEnvironmentVariableIntValue("PYX_TEST_QUEUE_HOLD"));
        return 0;
    }
    // Started by the lock test as another process that holds the machine-wide lock.
    if (const QByteArray name = qgetenv("PYX_TEST_HOLD_MACHINE_LOCK"); !name.isEmpty()) {
        pyx::QtPlatform platform;
        auto lock = platform.tryLockMachineWide(name.toStdString());
        std::puts(lock ? "held" : "not held");
        std::fflush(stdout);
        QThread::sleep(30);
        return 0;
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
