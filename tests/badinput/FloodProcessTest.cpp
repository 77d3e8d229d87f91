// The real programs against a fake R/W that floods the link at loopback speed, with random bytes
// or with valid acknowledgement frames: each run ends by itself in NG, and its peak resident
// memory stays within a fixed margin of what the same run against a silent R/W takes.
#include "ProcessFixture.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <iostream>
#include <memory>
#include <random>

namespace {

enum class Flood { Silent, RandomBytes, AckFrames };

const char* floodName(Flood f) {
    switch (f) {
    case Flood::Silent:
        return "silent";
    case Flood::RandomBytes:
        return "random bytes";
    case Flood::AckFrames:
        return "acknowledgement frames";
    }
    return "?";
}

// Accepts every connection on the simulator's address and, unless silent, writes without pause:
// a megabyte is kept queued on each connection. What it receives is read and dropped.
class FloodPeer {
public:
    explicit FloodPeer(Flood kind) {
        if (kind == Flood::RandomBytes) {
            std::mt19937 rng(7);
            chunk_.resize(256 * 1024);
            for (char& c : chunk_) c = char(rng());
        } else if (kind == Flood::AckFrames) {
            const QByteArray ack("\x02\x00\x30\x00\x03\x35\x0D", 7); // 02 00 "0" 00 03 SUM CR
            while (chunk_.size() < 256 * 1024) chunk_ += ack;
        }
        QObject::connect(&server_, &QTcpServer::newConnection, &server_, [this] {
            while (QTcpSocket* s = server_.nextPendingConnection()) {
                ++connections_;
                QObject::connect(s, &QTcpSocket::readyRead, s, [s] { s->readAll(); });
                QObject::connect(s, &QTcpSocket::bytesWritten, s, [this, s] { refill(s); });
                QObject::connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
                refill(s);
            }
        });
    }
    bool listen(quint16 port) { return server_.listen(QHostAddress(pyx::test::simAddr()), port); }
    int connections() const { return connections_; }
    qint64 sent() const { return sent_; }

private:
    void refill(QTcpSocket* s) {
        if (chunk_.isEmpty()) return;
        while (s->state() == QAbstractSocket::ConnectedState && s->bytesToWrite() < (1 << 20))
            sent_ += s->write(chunk_);
    }

    QByteArray chunk_;
    QTcpServer server_;
    int connections_ = 0;
    qint64 sent_ = 0;
};

// Peak resident memory (VmHWM) of a running process in KiB; 0 when it cannot be read.
long peakResidentKiB(qint64 pid) {
    QFile f(QStringLiteral("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmHWM:")) return line.mid(6).trimmed().split(' ').first().toLong();
    return 0;
}

struct Run {
    int exitCode = -1; // -1: did not end in time, -2: crashed
    long peakKiB = 0;
    QString out;
};

// Runs the program to its end without a display and unattended, serving the peer meanwhile and reading the
// program's peak resident memory as it goes (the figure only grows).
Run runWatched(const QString& program, const QStringList& args, const QString& home) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("HOME", home);
    // As the updater starts the chip updater: no modal box waits for a click; the log is echoed.
    env.insert("PYX_UNATTENDED", "1");
    env.insert("PYX_ECHO_LOG", "1");
    // A sanitizer build keeps freed memory in quarantine (256 MiB by default), which would count
    // as resident here although the program holds none of it.
    if (env.contains("ASAN_OPTIONS"))
        env.insert("ASAN_OPTIONS", env.value("ASAN_OPTIONS") + ":quarantine_size_mb=16");
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    QString out;
    QObject::connect(&p, &QProcess::readyRead, &p,
                     [&] { out += QString::fromUtf8(p.readAll()).right(100000); });
    p.start(program, args);
    Run r;
    if (!p.waitForStarted(10000)) return r;
    const qint64 pid = p.processId();
    QElapsedTimer t;
    t.start();
    while (p.state() != QProcess::NotRunning && t.elapsed() < 180000) {
        r.peakKiB = std::max(r.peakKiB, peakResidentKiB(pid));
        QEventLoop loop;
        QTimer::singleShot(20, &loop, &QEventLoop::quit);
        loop.exec();
    }
    if (p.state() != QProcess::NotRunning) {
        p.kill();
        p.waitForFinished(10000);
        return r;
    }
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -2;
    r.out = out + QString::fromUtf8(p.readAll());
    return r;
}

// A program may take this much more memory under a flood than against a silent R/W.
constexpr long kMarginKiB = 100 * 1024;

struct Program {
    const char* name;
    QString path;
    QStringList args;
    QList<int> ngCodes;  // exit codes of a run that ended in NG
    QString ngLine;      // a line of the log that says so; empty for none
    bool xport = false;  // the simulated R/W's XPort answers UDP; TCP goes to the peer
};

void floodRuns(const Program& prog) {
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QString folder = home.path() + "/bin";
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString program = folder + "/" + QFileInfo(prog.path).fileName();
    ASSERT_TRUE(QFile::copy(prog.path, program));

    long idleKiB = 0;
    for (Flood kind : {Flood::Silent, Flood::RandomBytes, Flood::AckFrames}) {
        SCOPED_TRACE(floodName(kind));
        QTemporaryDir simState;
        std::unique_ptr<pyx::test::SimProcess> sim;
        if (prog.xport) {
            sim = std::make_unique<pyx::test::SimProcess>(QStringLiteral(PYX_RW_SIM_PATH),
                                                        simState.path());
            ASSERT_TRUE(sim->ready());
        }
        const quint16 port = pyx::test::freePort(pyx::test::simAddr());
        ASSERT_NE(port, 0);
        FloodPeer peer(kind);
        ASSERT_TRUE(peer.listen(port));
        QStringList args = prog.args;
        args.replaceInStrings(QStringLiteral("PORT"), QString::number(port));

        const Run r = runWatched(program, args, home.path());
        std::cout << prog.name << ", " << floodName(kind) << ": peak resident "
                  << r.peakKiB / 1024 << " MiB, " << peer.sent() / (1 << 20)
                  << " MiB sent over " << peer.connections() << " connection(s), exit "
                  << r.exitCode << std::endl;
        EXPECT_TRUE(prog.ngCodes.contains(r.exitCode)) << r.out.right(3000).toStdString();
        if (!prog.ngLine.isEmpty()) {
            EXPECT_TRUE(r.out.contains(prog.ngLine));
        }
        EXPECT_GE(peer.connections(), 1);
        ASSERT_GT(r.peakKiB, 0);
        if (kind == Flood::Silent) {
            idleKiB = r.peakKiB;
        } else {
            EXPECT_GT(peer.sent(), 2 << 20); // it was read from: more than its queue went
            EXPECT_LT(r.peakKiB, idleKiB + kMarginKiB);
        }
    }
}

// The paths of another build may be given to measure it: PYX_FLOOD_BIN_DIR holds both programs.
QString programPath(const char* built, const char* name) {
    const QByteArray dir = qgetenv("PYX_FLOOD_BIN_DIR");
    return dir.isEmpty() ? QString::fromUtf8(built) : QString::fromUtf8(dir) + "/" + name;
}

TEST(FloodProcess, ChipUpdaterEndsNgWithBoundedMemory) {
    floodRuns({"PYXCHIPFWUpdateLAN",
               programPath(PYX_CHIP_UPDATER_PATH, "PYXCHIPFWUpdateLAN"),
               {"-IP", "0", "PORT", "PORT", pyx::test::simAddr()},
               {0},
               QStringLiteral("書き換えに失敗")});
}

// In rewrite mode the R/W is taken as present without a search: the flood meets the version
// reads and, with the XPort's serial speed set over UDP, the boot-mode exchanges.
TEST(FloodProcess, UpdaterEndsNgWithBoundedMemory) {
    floodRuns({"PYXFWUpdateLAN",
               programPath(PYX_UPDATER_PATH, "PYXFWUpdateLAN"),
               {"-boot", "--auto", "--addr", pyx::test::simAddr(), "--port", "PORT"},
               {1},
               QStringLiteral("書込設定   : NG"),
               true});
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
