// The real program against pyx-rw-sim on loopback, started as the updater starts it.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QUdpSocket>

#include <gtest/gtest.h>

#include "ProcessFixture.h"
#include "ResettingRelay.h"
#include "platform/QtPlatform.h"

namespace {

const QString kAddr = QStringLiteral("127.0.0.2");

quint16 freePort() { return pyxtest::freePort(kAddr); }

struct Sim {
    QProcess process;
    bool start(const QString& state, quint16 port, const QStringList& extra = {}) {
        process.start(PYX_RW_SIM_PATH, QStringList{"--state", state, "--addr", kAddr, "--tcp-port",
                                                   QString::number(port), "--udp-port",
                                                   QString::number(port), "--fast"} +
                                           extra);
        return process.waitForStarted(5000) && process.waitForReadyRead(10000);
    }
    ~Sim() {
        if (process.state() != QProcess::NotRunning) {
            process.terminate();
            if (!process.waitForFinished(5000)) process.kill();
            process.waitForFinished(5000);
        }
    }
};

QString inspect(const QString& state) {
    QProcess p;
    p.start(PYX_RW_SIM_PATH, {"--state", state, "--inspect"});
    p.waitForFinished(10000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

// Runs the chip updater copied into folder (so that its settings file lands there) and waits
// for it to end by itself; with a platform, its events are served meanwhile. Returns its log
// (echoed on standard output).
QString runChipUpdater(const QString& folder, const QStringList& args, int& exitCode,
                       pyx::Platform* platform = nullptr) {
    const QString program = QDir(folder).filePath("PYXCHIPFWUpdateLAN");
    if (!QFile::exists(program)) QFile::copy(PYX_CHIP_UPDATER_PATH, program);
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("PYX_ECHO_LOG", "1");
    p.setProcessEnvironment(env);
    p.start(program, args);
    if (!p.waitForStarted(5000)) return "not started";
    const bool ended =
        platform ? platform->waitUntil([&] { return p.state() == QProcess::NotRunning; }, 180000)
                 : p.waitForFinished(180000);
    if (!ended) {
        p.kill();
        p.waitForFinished(5000);
        exitCode = -1;
        return "did not end: " + QString::fromUtf8(p.readAllStandardOutput());
    }
    exitCode = p.exitCode();
    return QString::fromUtf8(p.readAllStandardOutput());
}

TEST(ChipUpdaterProgram, WritesTheChipAndEndsByItself) {
    QTemporaryDir state, folder;
    const quint16 port = freePort();
    ASSERT_NE(port, 0);
    Sim sim;
    ASSERT_TRUE(sim.start(state.path(), port)) << sim.process.readAllStandardError().toStdString();

    int code = -1;
    const QString p = QString::number(port);
    const QString log = runChipUpdater(folder.path(), {"-IP", "0", p, p, kAddr}, code);
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(log.contains("チップファームウェアバージョン : V2.31C097")) << log.toStdString();
    EXPECT_TRUE(log.contains("チップファームウェアバージョン : V2.40C101")) << log.toStdString();
    const QString after = inspect(state.path());
    EXPECT_TRUE(after.contains("chip_version: V2.40C101\n")) << after.toStdString();
    EXPECT_TRUE(after.contains("chip_intact: yes\n")) << after.toStdString();
    EXPECT_TRUE(QFile::exists(QDir(folder.path()).filePath("PYXCHIPFWUpdateLAN.ini")));
}

// The connection is reset once in the middle of the chip write (by a relay between the program
// and the R/W): the program connects again, sends the lost frame again and finishes.
TEST(ChipUpdaterProgram, ConnectionResetMidWriteIsReopenedAndTheChipEndsWhole) {
    QTemporaryDir state, folder;
    const quint16 port = freePort();
    ASSERT_NE(port, 0);
    Sim sim;
    ASSERT_TRUE(sim.start(state.path(), port)) << sim.process.readAllStandardError().toStdString();
    pyx::QtPlatform platform;
    pyxtest::ResettingRelay relay(platform, kAddr.toStdString(), port, 30000);
    const quint16 relayPort = freePort();
    ASSERT_TRUE(relay.listen(kAddr.toStdString(), relayPort));

    int code = -1;
    const QString p = QString::number(relayPort);
    const QString log =
        runChipUpdater(folder.path(), {"-IP", "0", p, p, kAddr}, code, &platform);
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(relay.resetDone());
    EXPECT_EQ(relay.connections(), 2);
    EXPECT_TRUE(log.contains("接続エラー")) << log.toStdString();
    EXPECT_FALSE(log.contains("書き換えに失敗")) << log.toStdString();
    EXPECT_TRUE(log.contains("チップファームウェアバージョン : V2.40C101")) << log.toStdString();
    const QString after = inspect(state.path());
    EXPECT_TRUE(after.contains("chip_version: V2.40C101\n")) << after.toStdString();
    EXPECT_TRUE(after.contains("chip_intact: yes\n")) << after.toStdString();
}

// A write that stops half-way (the R/W goes silent for one frame's every attempt) ends the
// program with the chip half-written; -BOOT then writes it again.
TEST(ChipUpdaterProgram, BootOptionRewritesAHalfWrittenChip) {
    QTemporaryDir state, folder;
    const quint16 port = freePort();
    ASSERT_NE(port, 0);
    QStringList faults;
    for (int n = 100; n < 111; ++n) faults << "--fault" << QString("silence:chip-block:%1").arg(n);
    const QString p = QString::number(port);
    {
        Sim sim;
        ASSERT_TRUE(sim.start(state.path(), port, faults));
        int code = -1;
        const QString log = runChipUpdater(folder.path(), {"-IP", "0", p, p, kAddr}, code);
        EXPECT_EQ(code, 0);
        EXPECT_TRUE(log.contains("書き換えに失敗")) << log.toStdString();
    }
    EXPECT_TRUE(inspect(state.path()).contains("chip_intact: no\n"));

    Sim sim;
    ASSERT_TRUE(sim.start(state.path(), port));
    int code = -1;
    const QString log = runChipUpdater(folder.path(), {"-BOOT", "-IP", "0", p, p, kAddr}, code);
    EXPECT_EQ(code, 0);
    EXPECT_FALSE(log.contains("書き換えに失敗")) << log.toStdString();
    const QString after = inspect(state.path());
    EXPECT_TRUE(after.contains("chip_version: V2.40C101\n")) << after.toStdString();
    EXPECT_TRUE(after.contains("chip_intact: yes\n")) << after.toStdString();
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
