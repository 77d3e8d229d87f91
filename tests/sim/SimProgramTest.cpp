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
#include "ManualBootClient.h"

#include <QFileInfo>

#include <algorithm>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace {

quint16 freePort() {
    return pyx::test::freePort(pyx::test::simAddr());
}

// Starts pyx-rw-sim (fast) on a free port of the test's own address with state and the extra
// arguments, and waits for its first line of output.
bool startSim(QProcess& sim, const QString& state, const QStringList& extra) {
    const QString port = QString::number(freePort());
    sim.start(PYX_RW_SIM_PATH, QStringList{"--state", state, "--addr", pyx::test::simAddr(),
                                           "--tcp-port", port, "--udp-port", port, "--fast"} +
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
              {"--state", state.path(), "--addr", pyx::test::simAddr(), "--tcp-port",
               QString::number(port), "--udp-port", QString::number(port), "--fast"});
    ASSERT_TRUE(sim.waitForStarted(5000));
    ASSERT_TRUE(sim.waitForReadyRead(10000)) << sim.readAllStandardError().toStdString();
    EXPECT_TRUE(sim.readAllStandardOutput().contains("application running"));

    // XPort configuration query from the updater's side, which binds the same port on all
    // addresses beside the simulator's own binding.
    QUdpSocket udp;
    ASSERT_TRUE(udp.bind(QHostAddress::AnyIPv4, port,
                         QAbstractSocket::ShareAddress | QAbstractSocket::ReuseAddressHint));
    udp.writeDatagram(QByteArray::fromHex("000000F8"), QHostAddress(pyx::test::simAddr()), port);
    ASSERT_TRUE(udp.waitForReadyRead(3000));
    const QByteArray rec = udp.receiveDatagram().data();
    ASSERT_EQ(rec.size(), 124);
    EXPECT_EQ(quint8(rec[3]), 0xF9);
    EXPECT_EQ(rec[21] & 0x0F, 8);

    // ROM version frame over TCP.
    QTcpSocket tcp;
    tcp.connectToHost(pyx::test::simAddr(), port);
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
    udp.writeDatagram(w, QHostAddress(pyx::test::simAddr()), port);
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
        sim.start(PYX_RW_SIM_PATH,
                  QStringList{"--state", dir.path() + "/state", "--addr", pyx::test::simAddr(),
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
        tcp.connectToHost(pyx::test::simAddr(), port);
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
            udp.writeDatagram(QByteArray::fromHex("000000F8"), QHostAddress(pyx::test::simAddr()),
                              port);
            ASSERT_TRUE(udp.waitForReadyRead(3000));
            const QByteArray rec = udp.receiveDatagram().data();
            ASSERT_EQ(rec.size(), 124);
            udp.writeDatagram(QByteArray::fromHex("000000FD") + rec.mid(4),
                              QHostAddress(pyx::test::simAddr()), port);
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
        // Each write restarted the module for its usual 2 s; a restart of the application takes
        // its boot entry and start, 250 ms.
        EXPECT_EQ(r.value("xport_restart_ms", -1), 2000.0 * c.xportWrites);
        EXPECT_EQ(r.value("app_restart_ms", -1), 250.0);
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
            pyx::sim::DeviceMemory mem;
            std::string err;
            ASSERT_TRUE(mem.open(dir.path().toStdString(), err)) << err;
            mem.fillFlash(pyx::sim::DeviceMemory::kFlashSize - pyx::sim::DeviceMemory::kTopSize,
                          pyx::sim::DeviceMemory::kTopSize, 0xFF);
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


// A programmer written from the manual alone (ManualBootClient.h) on the --pty line: the
// inquiries, device selection, 230400 bit/s, the ID code, erasure of both areas, programming and
// read-back, as it would drive a real RX231.
TEST(PyxRwSim, AProgrammerWrittenFromTheManualProgramsBothAreas) {
    using namespace manualboot;
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString keys = dir.path() + "/keys.txt";
    const std::string idCode = "TEST-IDCODE-AA01";
    {
        QFile f(keys);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray("IdCode1 = ") + idCode.c_str() +
                "\nIdCode2 = TEST-IDCODE-BB02\nProgModeCode = TESTPROG7\n"
                "ChipAccessCode = 271828182\nUnlockSeed0 = 0x1D0F\nUnlockSeed1 = 0xB00B\n");
    }
    const QString link = dir.path() + "/rw-line";
    QProcess sim;
    ASSERT_TRUE(startSim(sim, dir.path() + "/state",
                         {"--boot", "--pty", link, "--keys", keys, "--fault", "demand-idcode:enter"}))
        << sim.readAllStandardError().toStdString();
    QThread::msleep(400); // the manual's wait after the reset
    const int fd = ::open(link.toLocal8Bit().constData(), O_RDWR | O_NOCTTY);
    ASSERT_GE(fd, 0);
    Line line(fd);
    line.setSpeed(B9600);
    ASSERT_TRUE(adjustBitRate(line));

    // The MCU's information.
    line.send({0x20});
    const Bytes devices = line.reply(0x30);
    ASSERT_GE(devices.size(), 8u);
    EXPECT_EQ(devices[2], 2); // little and big endian
    const Bytes device(devices.begin() + 4, devices.begin() + 8);
    line.send({0x25});
    const Bytes user = line.reply(0x35);
    ASSERT_EQ(user.size(), 12u);
    line.send({0x26});
    const Bytes blocks = line.reply(0x36, 2);
    ASSERT_EQ(blocks.size(), 29u);
    EXPECT_EQ(blocks[3], 0xDD);
    line.send({0x2B});
    const Bytes data = line.reply(0x3B);
    ASSERT_EQ(data.size(), 12u);
    const std::uint32_t userFirst = get32(user, 3), userLast = get32(user, 7);
    const std::uint32_t userBlock = get32(blocks, 8), userBlocks = get32(blocks, 12);
    const std::uint32_t dataFirst = get32(data, 3), dataLast = get32(data, 7);
    const std::uint32_t dataBlock = get32(blocks, 20), dataBlocks = get32(blocks, 24);
    EXPECT_EQ(get32(blocks, 4), userFirst);
    EXPECT_EQ(userBlock * userBlocks, userLast - userFirst + 1);
    EXPECT_EQ(get32(blocks, 16), dataFirst);
    EXPECT_EQ(dataBlock * dataBlocks, dataLast - dataFirst + 1);

    // Device, then 230400 bit/s (2304 = 0900h): dummy 0000h, two clocks, multipliers 1.
    ASSERT_EQ(line.ask(command(0x10, device)), Bytes{0x46});
    ASSERT_EQ(line.ask(command(0x3F, {0x09, 0x00, 0x00, 0x00, 0x02, 0x01, 0x01})), Bytes{0x06});
    ::usleep(1000); // at least one bit time at the old rate
    line.setSpeed(B230400);
    ASSERT_EQ(line.ask({0x06}), Bytes{0x06});
    line.send({0x4F});
    EXPECT_EQ(line.reply(0x5F), (Bytes{0x5F, 0x02, 0x1F, 0x00, 0x80}));

    // Program/erase state behind the ID code.
    ASSERT_EQ(line.ask({0x40}), Bytes{0x16});
    ASSERT_EQ(line.ask(command(0x60, Bytes(idCode.begin(), idCode.end()))), Bytes{0x06});

    // Erase everything, block by block, and check it is blank.
    ASSERT_EQ(line.ask({0x48}), Bytes{0x06});
    for (std::uint32_t i = 0; i < userBlocks; ++i) {
        Bytes a;
        put32(a, userFirst + i * userBlock);
        ASSERT_EQ(line.ask(command(0x59, a)), Bytes{0x06}) << i;
    }
    for (std::uint32_t i = 0; i < dataBlocks; ++i) {
        Bytes a;
        put32(a, dataFirst + i * dataBlock);
        ASSERT_EQ(line.ask(command(0x59, a)), Bytes{0x06}) << i;
    }
    ASSERT_EQ(line.ask(command(0x59, {0xFF, 0xFF, 0xFF, 0xFF})), Bytes{0x06});
    EXPECT_EQ(line.ask({0x4D}), Bytes{0x06});
    EXPECT_EQ(line.ask({0x62}), Bytes{0x06});

    // Program 1 KiB at the start of the user area, its last 256 bytes, and 260 bytes of the data
    // area (a 256-byte unit and a 4-byte one).
    auto pattern = [](std::uint32_t addr) { return std::uint8_t(addr * 7 + (addr >> 8)); };
    std::vector<std::uint32_t> units;
    for (std::uint32_t a = userFirst; a < userFirst + 0x400; a += 0x100) units.push_back(a);
    units.push_back(userLast - 0xFF);
    units.push_back(dataFirst);
    ASSERT_EQ(line.ask({0x43}), Bytes{0x06});
    for (std::uint32_t a : units) {
        Bytes f{0x50};
        put32(f, a);
        for (std::uint32_t i = 0; i < 256; ++i) f.push_back(pattern(a + i));
        f.push_back(sumOf(f));
        ASSERT_EQ(line.ask(f), Bytes{0x06}) << std::hex << a;
    }
    Bytes word{0x51};
    put32(word, dataLast - 3);
    word.push_back(4);
    for (std::uint32_t i = 0; i < 4; ++i) word.push_back(pattern(dataLast - 3 + i));
    word.push_back(sumOf(word));
    ASSERT_EQ(line.ask(word), Bytes{0x06});
    ASSERT_EQ(line.ask({0x50, 0xFF, 0xFF, 0xFF, 0xFF, 0xB4}), Bytes{0x06});

    // Read back what was written and its erased neighbours; the sums agree.
    auto read = [&](std::uint32_t addr, std::uint32_t n) {
        Bytes d{0x01};
        put32(d, addr);
        put32(d, n);
        line.flush();
        line.send(command(0x52, d));
        const Bytes r = line.reply(0x52, 4);
        return r.size() == n + 6 ? Bytes(r.begin() + 5, r.end() - 1) : Bytes{};
    };
    auto expected = [&](std::uint32_t addr, std::uint32_t n, bool withWord) {
        Bytes e;
        for (std::uint32_t a = addr; a - addr < n; ++a) {
            const bool written =
                std::any_of(units.begin(), units.end(),
                            [&](std::uint32_t u) { return a >= u && a - u < 0x100; }) ||
                (withWord && a >= dataLast - 3 && a <= dataLast);
            e.push_back(written ? pattern(a) : 0xFF);
        }
        return e;
    };
    EXPECT_EQ(read(userFirst, 0x500), expected(userFirst, 0x500, false));
    EXPECT_EQ(read(userLast - 0x1FF, 0x200), expected(userLast - 0x1FF, 0x200, false));
    EXPECT_EQ(read(dataFirst, dataLast - dataFirst + 1),
              expected(dataFirst, dataLast - dataFirst + 1, true));
    std::uint32_t userSum = 0, dataSum = 0;
    for (std::uint8_t x : expected(userFirst, userLast - userFirst + 1, false)) userSum += x;
    for (std::uint8_t x : expected(dataFirst, dataLast - dataFirst + 1, true)) dataSum += x;
    line.send({0x4B});
    const Bytes us = line.reply(0x5B);
    ASSERT_EQ(us.size(), 7u);
    EXPECT_EQ(get32(us, 2), userSum);
    line.send({0x61});
    const Bytes ds = line.reply(0x71);
    ASSERT_EQ(ds.size(), 7u);
    EXPECT_EQ(get32(ds, 2), dataSum);
    EXPECT_EQ(line.ask({0x62}), (Bytes{0xE2, 0x52}));

    ::close(fd);
    sim.terminate();
    ASSERT_TRUE(sim.waitForFinished(10000));
}
} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
