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
#include "Unprivileged.h"
#include "platform/QtPlatform.h"

namespace {

quint16 freePort() {
    return pyx::test::freePort(pyx::test::simAddr());
}

struct Sim {
    QProcess process;
    bool start(const QString& state, quint16 port, const QStringList& extra = {}) {
        process.start(PYX_RW_SIM_PATH, QStringList{"--state", state, "--addr", pyx::test::simAddr(),
                                                   "--tcp-port", QString::number(port),
                                                   "--udp-port", QString::number(port), "--fast"} +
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
    const QString log = runChipUpdater(folder.path(), {"-IP", "0", p, p, pyx::test::simAddr()}, code);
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
    pyx::test::ResettingRelay relay(platform, pyx::test::simAddr().toStdString(), port, 30000);
    const quint16 relayPort = freePort();
    ASSERT_TRUE(relay.listen(pyx::test::simAddr().toStdString(), relayPort));

    int code = -1;
    const QString p = QString::number(relayPort);
    const QString log =
        runChipUpdater(folder.path(), {"-IP", "0", p, p, pyx::test::simAddr()}, code, &platform);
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
        const QString log =
            runChipUpdater(folder.path(), {"-IP", "0", p, p, pyx::test::simAddr()}, code);
        EXPECT_EQ(code, 0);
        EXPECT_TRUE(log.contains("書き換えに失敗")) << log.toStdString();
    }
    EXPECT_TRUE(inspect(state.path()).contains("chip_intact: no\n"));

    Sim sim;
    ASSERT_TRUE(sim.start(state.path(), port));
    int code = -1;
    const QString log =
        runChipUpdater(folder.path(), {"-BOOT", "-IP", "0", p, p, pyx::test::simAddr()}, code);
    EXPECT_EQ(code, 0);
    EXPECT_FALSE(log.contains("書き換えに失敗")) << log.toStdString();
    const QString after = inspect(state.path());
    EXPECT_TRUE(after.contains("chip_version: V2.40C101\n")) << after.toStdString();
    EXPECT_TRUE(after.contains("chip_intact: yes\n")) << after.toStdString();
}

using Outcome = pyx::test::ProcessOutcome;
using pyx::test::fileBytes;

// Runs the chip updater in folder as a user (nobody when the tests run as root) in automatic
// mode, unattended, as the updater starts it from a production line.
Outcome runChipUpdaterAsUser(const QString& folder, const QStringList& args) {
    const QString program = QDir(folder).filePath("PYXCHIPFWUpdateLAN");
    if (!QFile::exists(program)) QFile::copy(PYX_CHIP_UPDATER_PATH, program);
    qputenv("PYX_ECHO_LOG", "1");
    qputenv("PYX_UNATTENDED", "1");
    return pyx::test::runProgram(program, args, folder, "offscreen", 180000, true);
}

// A settings file the program may not write or may not read is left exactly as it is, and the
// log and standard error say why; its port outside 0..65535 is refused with a line of its own.
TEST(ChipUpdaterProgram, SettingsFileItMayNotWriteOrReadIsLeftAsItIs) {
    const QByteArray original = "; \x83\x76\x83\x8D\r\n[Option]\r\nTCPServPort=70000\r\n";
    const struct {
        QFile::Permissions perms;
        const char* said;
    } cases[] = {
        {QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther,
         "設定ファイルが読み取り専用のため、設定を保存しません: "},
        {QFile::WriteOwner,
         "設定ファイルを読み込めないため、設定を保存しません（読み取りの権限がありません）: "},
    };
    QTemporaryDir state;
    const quint16 port = freePort();
    ASSERT_NE(port, 0);
    Sim sim;
    ASSERT_TRUE(sim.start(state.path(), port));
    const QString p = QString::number(port);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.said);
        QTemporaryDir folder;
        ASSERT_TRUE(pyx::test::giveToUnprivileged(folder.path())); // the folder is writable
        const QString ini = QDir(folder.path()).filePath("PYXCHIPFWUpdateLAN.ini");
        {
            QFile f(ini);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(original);
        }
        ASSERT_TRUE(pyx::test::giveToUnprivileged(ini));
        ASSERT_TRUE(QFile(ini).setPermissions(c.perms));

        const Outcome r =
            runChipUpdaterAsUser(folder.path(), {"-IP", "0", p, p, pyx::test::simAddr()});
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_TRUE(r.out.contains(QString::fromUtf8(c.said) + ini)) << r.out.toStdString();
        EXPECT_TRUE(r.err.contains(QString::fromUtf8(c.said) + ini)) << r.err.toStdString();
        if (c.perms & QFile::ReadOwner) {
            EXPECT_TRUE(r.out.contains(
                "設定ファイルの TCPServPort=70000 はポート番号の範囲（0～65535）外です。"
                "9004 を使います"))
                << r.out.toStdString();
        }
        EXPECT_TRUE(r.out.contains("チップファームウェアバージョン : V2.40C101"))
            << r.out.toStdString();
        EXPECT_EQ(fileBytes(ini), original);
    }
}

// A port outside 0..65535 on the command line stops the start before any connection.
TEST(ChipUpdaterProgram, PortOutsideTheRangeStopsTheStart) {
    QTemporaryDir folder;
    ASSERT_TRUE(pyx::test::giveToUnprivileged(folder.path()));
    const Outcome r =
        runChipUpdaterAsUser(folder.path(), {"-IP", "0", "70000", "70000", pyx::test::simAddr()});
    EXPECT_EQ(r.exitCode, 2); // a start that was refused
    EXPECT_TRUE(r.err.contains("'70000' はポート番号の範囲（0～65535）外です。"))
        << r.err.toStdString();
    EXPECT_FALSE(r.out.contains("接続")) << r.out.toStdString();
    EXPECT_FALSE(QFile::exists(QDir(folder.path()).filePath("PYXCHIPFWUpdateLAN.ini")));
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
