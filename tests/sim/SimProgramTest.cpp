// pyx-rw-sim as a real process on loopback.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QNetworkDatagram>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QUdpSocket>

#include <gtest/gtest.h>

#include "ProcessFixture.h"

#include "DeviceMemory.h"

#include <QFileInfo>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace {

const QString kAddr = QStringLiteral("127.0.0.2");

quint16 freePort() {
    return pyxtest::freePort(kAddr);
}

// Starts pyx-rw-sim (fast) on a free port of kAddr with state and the extra arguments, and waits
// for its first line of output.
bool startSim(QProcess& sim, const QString& state, const QStringList& extra) {
    const QString port = QString::number(freePort());
    sim.start(PYX_RW_SIM_PATH, QStringList{"--state", state, "--addr", kAddr, "--tcp-port", port,
                                           "--udp-port", port, "--fast"} +
                                   extra);
    return port != "0" && sim.waitForStarted(5000) && sim.waitForReadyRead(10000);
}

TEST(PyxRwSim, AnswersOnLoopbackInspectsAndKeepsItsStateWhenKilled) {
    QTemporaryDir state, fresh;
    ASSERT_TRUE(state.isValid() && fresh.isValid());
    const quint16 port = freePort();
    ASSERT_NE(port, 0);

    QProcess sim;
    sim.start(PYX_RW_SIM_PATH,
              {"--state", state.path(), "--addr", kAddr, "--tcp-port", QString::number(port),
               "--udp-port", QString::number(port), "--fast"});
    ASSERT_TRUE(sim.waitForStarted(5000));
    ASSERT_TRUE(sim.waitForReadyRead(10000)) << sim.readAllStandardError().toStdString();
    EXPECT_TRUE(sim.readAllStandardOutput().contains("application running"));

    // XPort configuration query from the updater's side, which binds the same port on all
    // addresses beside the simulator's own binding.
    QUdpSocket udp;
    ASSERT_TRUE(udp.bind(QHostAddress::AnyIPv4, port,
                         QAbstractSocket::ShareAddress | QAbstractSocket::ReuseAddressHint));
    udp.writeDatagram(QByteArray::fromHex("000000F8"), QHostAddress(kAddr), port);
    ASSERT_TRUE(udp.waitForReadyRead(3000));
    const QByteArray rec = udp.receiveDatagram().data();
    ASSERT_EQ(rec.size(), 124);
    EXPECT_EQ(quint8(rec[3]), 0xF9);
    EXPECT_EQ(rec[21] & 0x0F, 8);

    // ROM version frame over TCP.
    QTcpSocket tcp;
    tcp.connectToHost(kAddr, port);
    ASSERT_TRUE(tcp.waitForConnected(3000));
    tcp.write(QByteArray::fromHex("02004F02900003E60D"));
    QByteArray reply;
    QElapsedTimer t;
    t.start();
    while (reply.size() < 17 && t.elapsed() < 5000 && tcp.waitForReadyRead(5000))
        reply += tcp.readAll();
    ASSERT_GE(reply.size(), 17);
    EXPECT_EQ(reply.mid(5, 9), QByteArray("V2.31R097"));
    tcp.close();

    // --inspect works beside the running instance and on a folder never used.
    for (const QString& dir : {state.path(), fresh.path() + "/new"}) {
        QProcess inspect;
        inspect.start(PYX_RW_SIM_PATH, {"--state", dir, "--inspect"});
        ASSERT_TRUE(inspect.waitForFinished(10000));
        EXPECT_EQ(inspect.exitCode(), 0);
        const QByteArray out = inspect.readAllStandardOutput();
        for (const char* line :
             {"rom_version: V2.31R097\n", "chip_version: V2.31C097\n", "app_intact: yes\n",
              "chip_intact: yes\n", "xport_speed_code: 4\n"})
            EXPECT_TRUE(out.contains(line)) << line << " in " << out.toStdString();
        EXPECT_TRUE(QRegularExpression("rom_crc: [0-9A-F]{4}\n").match(QString(out)).hasMatch());
    }

    // A configuration write is on disk at once: killing the process loses nothing.
    QByteArray w = QByteArray::fromHex("000000FD") + rec.mid(4);
    w[21] = char((rec[21] & 0xF0) | 0x01); // 19200 bit/s
    udp.writeDatagram(w, QHostAddress(kAddr), port);
    ASSERT_TRUE(udp.waitForReadyRead(3000));
    EXPECT_EQ(quint8(udp.receiveDatagram().data().at(3)), 0xFB);
    sim.kill();
    sim.waitForFinished(5000);
    QProcess inspect;
    inspect.start(PYX_RW_SIM_PATH, {"--state", state.path(), "--inspect"});
    ASSERT_TRUE(inspect.waitForFinished(10000));
    EXPECT_TRUE(inspect.readAllStandardOutput().contains("xport_speed_code: 1\n"));
}

// --report keeps the device's busy and line times in a file while it runs, and writes them once
// more when it stops: gracefully on SIGTERM, or at a power-cut fault.
TEST(PyxRwSim, ReportsItsBusyAndLineTimes) {
    struct Case {
        const char* name;
        QStringList extra;
        int exitCode;
        double wireMs; // 10 bit times a byte at 115200 bit/s
        int xportWrites;
    };
    const Case cases[] = {
        // chip version (9 bytes out, 18 back); a configuration write; SIGTERM
        {"SIGTERM", {}, 0, 27 * 10000.0 / 115200, 1},
        // chip version; then a ROM version request (9 bytes) that cuts the power
        {"power cut", {"--fault", "power-cut:rom-version"}, 3, 36 * 10000.0 / 115200, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString reportFile = dir.path() + "/report.txt";
        const quint16 port = freePort();
        ASSERT_NE(port, 0);
        QProcess sim;
        sim.start(PYX_RW_SIM_PATH, QStringList{"--state", dir.path() + "/state", "--addr", kAddr,
                                               "--tcp-port", QString::number(port), "--udp-port",
                                               QString::number(port), "--report", reportFile} +
                                       c.extra);
        ASSERT_TRUE(sim.waitForStarted(5000));
        ASSERT_TRUE(sim.waitForReadyRead(10000)) << sim.readAllStandardError().toStdString();

        auto report = [&] {
            QMap<QString, double> r;
            QFile f(reportFile);
            if (f.open(QIODevice::ReadOnly))
                for (const QByteArray& line : f.readAll().split('\n'))
                    if (const int colon = line.indexOf(": "); colon > 0)
                        r.insert(QString(line.left(colon)), line.mid(colon + 2).toDouble());
            return r;
        };
        auto waitForReport = [&](const QString& key, double value) {
            QElapsedTimer t;
            t.start();
            while (t.elapsed() < 10000) {
                if (report().value(key, -1) == value) return true;
                QThread::msleep(20);
            }
            return false;
        };

        QTcpSocket tcp;
        tcp.connectToHost(kAddr, port);
        ASSERT_TRUE(tcp.waitForConnected(3000));
        tcp.write(QByteArray::fromHex("020055029000"
                                      "03EC0D")); // chip version
        QByteArray reply;
        while (reply.size() < 18 && tcp.waitForReadyRead(5000)) reply += tcp.readAll();
        ASSERT_EQ(reply.size(), 18);
        // Current while it runs: the chip's answer took it 2 ms.
        EXPECT_TRUE(waitForReport("busy_ms", 2.0)) << QFile(reportFile).exists();

        if (c.exitCode == 0) {
            QUdpSocket udp;
            ASSERT_TRUE(
                udp.bind(QHostAddress::AnyIPv4, port,
                         QAbstractSocket::ShareAddress | QAbstractSocket::ReuseAddressHint));
            udp.writeDatagram(QByteArray::fromHex("000000F8"), QHostAddress(kAddr), port);
            ASSERT_TRUE(udp.waitForReadyRead(3000));
            const QByteArray rec = udp.receiveDatagram().data();
            ASSERT_EQ(rec.size(), 124);
            udp.writeDatagram(QByteArray::fromHex("000000FD") + rec.mid(4), QHostAddress(kAddr),
                              port);
            ASSERT_TRUE(udp.waitForReadyRead(3000));
            sim.terminate();
        } else {
            tcp.write(QByteArray::fromHex("02004F02900003E60D")); // ROM version
            ASSERT_TRUE(tcp.waitForBytesWritten(3000));
        }
        ASSERT_TRUE(sim.waitForFinished(10000));
        EXPECT_EQ(sim.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(sim.exitCode(), c.exitCode);
        const auto r = report();
        EXPECT_EQ(r.value("busy_ms", -1), 2.0);
        EXPECT_NEAR(r.value("wire_ms", -1), c.wireMs, 0.001);
        EXPECT_EQ(r.value("xport_writes", -1), c.xportWrites);
    }
}

TEST(PyxRwSim, RefusesBadArguments) {
    for (const QStringList& args :
         {QStringList{"--inspect"}, QStringList{"--state", "/tmp/x", "--fault", "boom:program"},
          QStringList{"--state", "/tmp/x", "--tcp-port", "70000"},
          QStringList{"--state", "/tmp/x", "--connect", "localhost:5000"},
          QStringList{"--state", "/tmp/x", "--connect", "127.0.0.1"}}) {
        QProcess p;
        p.start(PYX_RW_SIM_PATH, args);
        ASSERT_TRUE(p.waitForFinished(10000));
        EXPECT_NE(p.exitCode(), 0) << args.join(' ').toStdString();
    }
}

// The start line says what runs on the microcontroller at power-up: the application, the boot
// program, or nothing at all when an unfinished rewrite erased the loader.
TEST(PyxRwSim, StartLineSaysWhatRuns) {
    struct Case {
        const char* what;
        bool eraseLoader, boot;
        const char* says;
    };
    const Case cases[] = {
        {"fresh", false, false, ", application running\n"},
        {"boot request", false, true, ", waiting in boot mode\n"},
        {"loader erased", true, false, ", nothing running"},
        {"loader erased, boot request", true, true, ", waiting in boot mode\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        if (c.eraseLoader) { // the top 16 KiB erased, as a rewrite leaves them when cut short
            pyxsim::DeviceMemory mem;
            std::string err;
            ASSERT_TRUE(mem.open(dir.path().toStdString(), err)) << err;
            mem.fillFlash(pyxsim::DeviceMemory::kFlashSize - pyxsim::DeviceMemory::kTopSize,
                          pyxsim::DeviceMemory::kTopSize, 0xFF);
        }
        QProcess sim;
        ASSERT_TRUE(startSim(sim, dir.path(), c.boot ? QStringList{"--boot"} : QStringList{}))
            << sim.readAllStandardError().toStdString();
        const QByteArray line = sim.readLine();
        EXPECT_TRUE(line.startsWith("pyx-rw-sim: R/W at ")) << line.toStdString();
        EXPECT_TRUE(line.contains(c.says)) << line.toStdString();
        sim.terminate();
        EXPECT_TRUE(sim.waitForFinished(10000));
    }
}

// --pty: the R/W's serial line as a pseudo-terminal behind a symbolic link. At the
// microcontroller's speed a command frame is answered; at another speed the bytes are garbled.
TEST(PyxRwSim, SerialLineAsAPseudoTerminal) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString link = dir.path() + "/rw-line";
    QProcess sim;
    ASSERT_TRUE(startSim(sim, dir.path() + "/state", {"--pty", link}))
        << sim.readAllStandardError().toStdString();
    QThread::msleep(200);
    EXPECT_TRUE(sim.readAllStandardOutput().contains("serial line at " + link.toUtf8()));
    ASSERT_TRUE(QFileInfo(link).isSymLink());

    int fd = ::open(link.toLocal8Bit().constData(), O_RDWR | O_NOCTTY);
    ASSERT_GE(fd, 0);
    auto talk = [&](speed_t speed) {
        termios t{};
        ::tcgetattr(fd, &t);
        ::cfmakeraw(&t);
        ::cfsetspeed(&t, speed);
        ::tcsetattr(fd, TCSANOW, &t);
        ::tcflush(fd, TCIOFLUSH);
        const QByteArray frame = QByteArray::fromHex("02004F02900003E60D"); // ROM version
        EXPECT_EQ(::write(fd, frame.constData(), size_t(frame.size())), frame.size());
        QByteArray got;
        QElapsedTimer t0;
        t0.start();
        while (got.size() < 17 && t0.elapsed() < 2000) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 100) > 0) {
                char buf[64];
                const ssize_t n = ::read(fd, buf, sizeof buf);
                if (n > 0) got.append(buf, int(n));
            }
        }
        return got;
    };
    EXPECT_EQ(talk(B115200).mid(5, 9), QByteArray("V2.31R097"));
    EXPECT_NE(talk(B57600).mid(5, 9), QByteArray("V2.31R097"));
    EXPECT_EQ(talk(B115200).mid(5, 9), QByteArray("V2.31R097"));
    ::close(fd);
    // Closed and opened again, as a program run after another one does.
    QThread::msleep(200);
    fd = ::open(link.toLocal8Bit().constData(), O_RDWR | O_NOCTTY);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(talk(B115200).mid(5, 9), QByteArray("V2.31R097"));
    ::close(fd);

    sim.terminate();
    ASSERT_TRUE(sim.waitForFinished(10000));
    EXPECT_FALSE(QFileInfo(link).isSymLink()); // the link goes with the program
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
