// PYXFWUpdateLAN --auto as a production line runs it: real processes on loopback, the simulated
// R/W in pyx-rw-sim, the chip updater extracted and started by the updater itself.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "ProcessFixture.h"

namespace {

using pyxtest::kSimPort;
using Outcome = pyxtest::ProcessOutcome;
const QString kAddr = pyxtest::kSimAddr;
const QString kPort = kSimPort;

class Sim : public pyxtest::SimProcess {
public:
    explicit Sim(const QString& stateDir, const QStringList& extra = {})
        : SimProcess(QStringLiteral(PYX_RW_SIM), stateDir, extra) {}
    static QString inspect(const QString& stateDir) {
        QString text;
        const auto report = SimProcess::inspect(QStringLiteral(PYX_RW_SIM), stateDir);
        for (auto it = report.begin(); it != report.end(); ++it)
            text += it.key() + ": " + it.value() + "\n";
        return text;
    }
};

class Unattended : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(QDir().mkpath(programDir()));
        program = programDir() + "/PYXFWUpdateLAN";
        ASSERT_TRUE(QFile::copy(QStringLiteral(PYX_UPDATER), program));
    }
    QString programDir() const { return root.path() + "/line 3/PYX"; }
    QString state() const { return root.path() + "/rw-state"; }

    Outcome run(const QStringList& args) { return pyxtest::runProgram(program, args, root.path()); }

    QTemporaryDir root;
    QString program;
};

TEST_F(Unattended, UpdatesAFactoryFreshRWToTheNewVersions) {
    Sim sim(state());
    ASSERT_TRUE(sim.ready());
    const QString logFile = root.path() + "/update log.txt";
    const Outcome r = run({"--auto", "--addr", kAddr, "--port", kPort, "--log-file", logFile});
    EXPECT_EQ(r.exitCode, 0) << r.out.toStdString() << r.err.toStdString();
    EXPECT_TRUE(r.out.contains("ROM Version : V2.40R101"));
    EXPECT_TRUE(r.out.contains("Chip Version : V2.40C101"));
    EXPECT_TRUE(r.out.contains("アップデートが正常に終了しました。"));

    const QString report = Sim::inspect(state());
    EXPECT_TRUE(report.contains("V2.40R101")) << report.toStdString();
    EXPECT_TRUE(report.contains("V2.40C101")) << report.toStdString();

    // The chip updater came out of the updater, executable, beside it.
    EXPECT_TRUE(QFileInfo(programDir() + "/PYXCHIPFWUpdateLAN/PYXCHIPFWUpdateLAN").isExecutable());
    // The log file has every line with a time stamp.
    QFile log(logFile);
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QString logText = QString::fromUtf8(log.readAll());
    EXPECT_TRUE(logText.contains(QRegularExpression(
        R"(\n\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} アップデートが正常に終了しました。\n)")))
        << logText.toStdString();
    QFile ini(programDir() + "/PYXFWUpdateLAN.ini");
    ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
    const QString settings = QString::fromUtf8(ini.readAll());
    // Saved at close: the run's speeds; the link settings are those the engine rebuilt after the
    // run read from the file again (none there yet, so the defaults).
    EXPECT_TRUE(settings.contains("BaudRate=115200\n")) << settings.toStdString();
    EXPECT_TRUE(settings.contains("TCPServAddr=192.168.0.1\n")) << settings.toStdString();
}

// A write that fails half-way leaves the R/W in boot mode; "-boot --auto" then recovers it.
TEST_F(Unattended, FailedWriteThenRewriteFromBootMode) {
    {
        Sim sim(state(), {"--fault", "nak:program:100"});
        ASSERT_TRUE(sim.ready());
        const Outcome r = run({"--auto", "--addr", kAddr});
        EXPECT_EQ(r.exitCode, 1) << r.out.toStdString();
        EXPECT_TRUE(r.out.contains("［再書込み行う］にチェックを入れて"));
    }
    Sim sim(state());
    ASSERT_TRUE(sim.ready());
    const Outcome r = run({"-boot", "--auto", "--addr", kAddr});
    EXPECT_EQ(r.exitCode, 0) << r.out.toStdString() << r.err.toStdString();
    EXPECT_TRUE(r.out.contains("再書き込みモードで、ファームのアップデートを実行します。"));
    const QString report = Sim::inspect(state());
    EXPECT_TRUE(report.contains("V2.40R101")) << report.toStdString();
    EXPECT_TRUE(report.contains("V2.40C101")) << report.toStdString();
}

TEST_F(Unattended, WrongArgumentsOrNoRWExitWithTwo) {
    EXPECT_EQ(run({"--auto", "--addr", "127.0.0"}).exitCode, 2);
    EXPECT_EQ(run({"--auto", "--bogus"}).exitCode, 2);
    const Outcome r = run({"--auto", "--addr", kAddr, "--port", "9"}); // nothing listens there
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_TRUE(r.out.contains("R/Wモジュールが見つかりませんでした。"));
    EXPECT_FALSE(QFileInfo::exists(programDir() + "/PYXFWUpdateLAN.ini")); // not saved
}

} // namespace
