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

namespace {

const QString kAddr = QStringLiteral("127.0.0.2");

quint16 freePort() {
    return pyxtest::freePort(kAddr);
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
          QStringList{"--state", "/tmp/x", "--tcp-port", "70000"}}) {
        QProcess p;
        p.start(PYX_RW_SIM_PATH, args);
        ASSERT_TRUE(p.waitForFinished(10000));
        EXPECT_NE(p.exitCode(), 0) << args.join(' ').toStdString();
    }
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
