// Whole updates as a field engineer runs them, with real processes on loopback: PYXFWUpdateLAN
// (which extracts and starts the chip updater), or the chip updater alone, against pyx-rw-sim.
// Afterwards the simulated R/W's memories must hold exactly the new images.
#include "ProcessFixture.h"

#include "checksum/Checksums.h"
#include "lock/RWAddressLock.h"
#include "payloadgen/Payloads.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

namespace pl = pyx::payload;
using pyx::test::ProcessOutcome;
using pyx::test::SimProcess;

const QString kSim = QStringLiteral(PYX_RW_SIM_PATH);
constexpr std::size_t kTopSize = 0x4000; // the loader's 16 KiB, never written in normal mode

QString hex4(std::uint16_t v) {
    return QString::asprintf("%04X", v);
}

// What --inspect must show for a device holding the new images.
struct Expected {
    QString romCrc, topCrc, chipCrc;
};
Expected newImages() {
    const auto rom = pl::controlFirmwareRom(pl::kNewRomVersion);
    const auto chip = pl::chipFirmwareMemory(pl::kNewChipVersion);
    return {hex4(pyx::Crc16X25(rom.data(), rom.size() - kTopSize)),
            hex4(pyx::Crc16X25(rom.data() + rom.size() - kTopSize, kTopSize)),
            hex4(pyx::Crc16X25(chip.data(), 0xF578))};
}

class System : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(root.isValid());
        ASSERT_TRUE(QDir().mkpath(root.path() + "/PYX"));
        ASSERT_TRUE(QFile::copy(QStringLiteral(PYX_UPDATER_PATH), updater()));
    }
    QString updater() const { return root.path() + "/PYX/PYXFWUpdateLAN"; }
    QString state() const { return root.path() + "/rw-state"; }
    ProcessOutcome update(QStringList args) {
        args << "--auto"
             << "--addr" << pyx::test::simAddr();
        return pyx::test::runProgram(updater(), args, root.path());
    }
    QMap<QString, QString> inspect(const QString& stateDir = {}) const {
        return SimProcess::inspect(kSim, stateDir.isEmpty() ? state() : stateDir);
    }

    // The device holds the new ROM and chip images, both intact; the loader's top 16 KiB are
    // the factory's after a normal-mode update and the image's after a rewrite.
    void expectNewImages(const QString& topCrc, const QString& stateDir = {}) {
        const auto r = inspect(stateDir);
        const Expected want = newImages();
        EXPECT_EQ(r["rom_version"], pl::kNewRomVersion);
        EXPECT_EQ(r["chip_version"], pl::kNewChipVersion);
        EXPECT_EQ(r["rom_crc"], want.romCrc);
        EXPECT_EQ(r["chip_crc"], want.chipCrc);
        EXPECT_EQ(r["rom_top_crc"], topCrc);
        EXPECT_EQ(r["app_intact"], "yes");
        EXPECT_EQ(r["chip_intact"], "yes");
    }

    QTemporaryDir root;
};

TEST_F(System, NormalUpdateLeavesTheLoaderAsItWas) {
    const QString factoryTop = inspect()["rom_top_crc"]; // a new state folder: factory-fresh
    ASSERT_FALSE(factoryTop.isEmpty());
    SimProcess sim(kSim, state());
    ASSERT_TRUE(sim.ready());
    const ProcessOutcome r = update({});
    EXPECT_EQ(r.exitCode, 0) << r.out.toStdString() << r.err.toStdString();
    expectNewImages(factoryTop);
}

TEST_F(System, RewriteModeUpdatesADeviceWaitingInBootMode) {
    SimProcess sim(kSim, state(), {"--boot"});
    ASSERT_TRUE(sim.ready());
    const ProcessOutcome r = update({"-boot"});
    EXPECT_EQ(r.exitCode, 0) << r.out.toStdString() << r.err.toStdString();
    EXPECT_TRUE(r.out.contains("再書き込みモードで、ファームのアップデートを実行します。"));
    expectNewImages(newImages().topCrc);
}

// The chip updater started by hand, on each of its ways to the R/W: as TCP client; as server
// with the XPort set to connect out to it; and on the R/W's serial line itself (-COM with a
// device path: the simulator's pseudo-terminal carries the frames). Each leaves the new chip
// firmware and leaves the control firmware alone.
TEST_F(System, ChipUpdaterStartedByHand) {
    // A work folder of its own, as when a field engineer copies the program somewhere.
    const QString chip = root.path() + "/PYX/PYXCHIPFWUpdateLAN";
    ASSERT_TRUE(QFile::copy(QStringLiteral(PYX_CHIP_UPDATER_PATH), chip));
    const QString port = QString::number(pyx::test::freePort(QStringLiteral("127.0.0.1")));
    ASSERT_NE(port, "0");
    const QString line = root.path() + "/rw-line";
    struct Way {
        const char* what;
        QStringList simArgs, chipArgs;
    };
    const Way ways[] = {
        {"TCP client", {}, {"-IP", "0", pyx::test::kSimPort, pyx::test::kSimPort, pyx::test::simAddr()}},
        {"TCP server",
         {"--connect", "127.0.0.1:" + port},
         {"-IP", "1", pyx::test::kSimPort, port, pyx::test::simAddr()}},
        {"serial line", {"--pty", line}, {"-COM", line}},
    };
    for (const Way& w : ways) {
        SCOPED_TRACE(w.what);
        QDir(state()).removeRecursively(); // a factory-fresh R/W each time
        SimProcess sim(kSim, state(), w.simArgs);
        ASSERT_TRUE(sim.ready());
        const ProcessOutcome r =
            pyx::test::runProgram(chip, w.chipArgs, root.path(), QStringLiteral("offscreen"));
        EXPECT_EQ(r.exitCode, 0);
        const auto after = inspect();
        EXPECT_EQ(after["chip_version"], pl::kNewChipVersion);
        EXPECT_EQ(after["chip_crc"], newImages().chipCrc);
        EXPECT_EQ(after["chip_intact"], "yes");
        EXPECT_EQ(after["rom_version"], pl::kOldRomVersion); // the control firmware is not its job
    }
}

// Power lost in the middle of the chip write: the chip no longer answers, so the next update
// starts the chip updater with -BOOT, which writes the chip again through its loader.
TEST_F(System, ChipLeftHalfWrittenIsRewrittenByTheNextUpdate) {
    {
        SimProcess sim(kSim, state(), {"--fault", "power-cut:chip-block:200"});
        ASSERT_TRUE(sim.ready());
        const ProcessOutcome r = update({});
        EXPECT_EQ(r.exitCode, 1) << r.out.toStdString();
        EXPECT_EQ(sim.waitForExit(10000), 3); // the simulator's power-cut exit
    }
    EXPECT_EQ(inspect()["chip_intact"], "no");
    const QString factoryTop = inspect()["rom_top_crc"];
    SimProcess sim(kSim, state()); // power on again
    ASSERT_TRUE(sim.ready());
    const ProcessOutcome r = update({});
    EXPECT_EQ(r.exitCode, 0) << r.out.toStdString() << r.err.toStdString();
    EXPECT_TRUE(r.out.contains("内蔵CHIP用ファームの書き込みを開始"));
    expectNewImages(factoryTop);
}

// Power lost in the middle of the erasure: the application is gone and the microcontroller waits
// in its boot program. A plain run does not find the R/W but names rewrite mode after the
// not-found lines; following it brings the device back.
TEST_F(System, AKillDuringEraseIsFollowedByAdviceThatNamesRewriteMode) {
    {
        SimProcess sim(kSim, state(), {"--fault", "power-cut:erase:61"});
        ASSERT_TRUE(sim.ready());
        const ProcessOutcome r = update({});
        EXPECT_EQ(r.exitCode, 1) << r.out.toStdString();
        EXPECT_EQ(sim.waitForExit(10000), 3);
    }
    SimProcess sim(kSim, state()); // power on again
    ASSERT_TRUE(sim.ready());
    const ProcessOutcome plain = update({});
    EXPECT_EQ(plain.exitCode, 2) << plain.out.toStdString();
    const QString lines = QStringLiteral(
        "R/Wモジュールが見つかりませんでした。\n"
        "R/Wの接続を確認してください。\n"
        "R/Wのマイコンはブートプログラムで書き込みを待っています。再書込みモード（起動時の -boot、"
        "またはTCP/IP設定の［再書込み設定...］）でもう一度書き込みを行ってください。\n");
    EXPECT_TRUE(plain.out.contains(lines)) << plain.out.toStdString();
    const ProcessOutcome r = update({"-boot"});
    EXPECT_EQ(r.exitCode, 0) << r.out.toStdString() << r.err.toStdString();
    expectNewImages(newImages().topCrc);
}

// Several programs on one machine. Each R/W is worked on by one run at a time (a lock per
// address in the per-user runtime folder); runs of different R/Ws share the XPort configuration
// port by taking turns on it.
class OneMachine : public System {
protected:
    void SetUp() override {
        System::SetUp();
        ASSERT_TRUE(runtime.isValid());
    }
    // The per-user runtime folder of this test alone.
    QProcessEnvironment environment() const {
        QProcessEnvironment env = pyx::test::programEnvironment(root.path());
        env.insert("XDG_RUNTIME_DIR", runtime.path());
        return env;
    }
    void startUpdate(QProcess& p, const QString& address, const QProcessEnvironment& env) {
        p.setProcessEnvironment(env);
        p.start(updater(), {"--auto", "--addr", address});
        ASSERT_TRUE(p.waitForStarted(10000));
    }
    // Reads the running program's standard output until it holds text.
    static bool waitForOutput(QProcess& p, const QString& text, QByteArray& seen) {
        while (!QString::fromUtf8(seen).contains(text)) {
            if (!p.waitForReadyRead(60000)) return false;
            seen += p.readAllStandardOutput();
        }
        return true;
    }
    QString lockFile(const QString& address) const {
        return pyx::RWAddressLock(runtime.path()).lockPath(address.toStdString());
    }

    QTemporaryDir runtime;
};

TEST_F(OneMachine, TwoRWsAreUpdatedAtTheSameTime) {
    const QString stateA = root.path() + "/rw-a", stateB = root.path() + "/rw-b";
    const QString factoryTop = inspect(stateA)["rom_top_crc"];
    ASSERT_FALSE(factoryTop.isEmpty());
    const QString addrA = pyx::test::testAddress(2), addrB = pyx::test::testAddress(3);
    SimProcess simA(kSim, stateA, {}, addrA), simB(kSim, stateB, {}, addrB);
    ASSERT_TRUE(simA.ready() && simB.ready());
    // Without XDG_RUNTIME_DIR the runtime folder falls back to one of Qt's choosing, quietly.
    QProcessEnvironment env = pyx::test::programEnvironment(root.path());
    env.remove("XDG_RUNTIME_DIR");
    QProcess a, b;
    startUpdate(a, addrA, env);
    startUpdate(b, addrB, env);
    const ProcessOutcome ra = pyx::test::finish(a), rb = pyx::test::finish(b);
    EXPECT_EQ(ra.exitCode, 0) << ra.out.toStdString() << ra.err.toStdString();
    EXPECT_EQ(rb.exitCode, 0) << rb.out.toStdString() << rb.err.toStdString();
    // Nothing but the log lines: no message of Qt's, none of either program.
    EXPECT_EQ(ra.err, QString());
    EXPECT_EQ(rb.err, QString());
    expectNewImages(factoryTop, stateA);
    expectNewImages(factoryTop, stateB);
}

TEST_F(OneMachine, ASecondRunLeavesTheRWOfARunningOneAlone) {
    const QString factoryTop = inspect()["rom_top_crc"];
    SimProcess sim(kSim, state());
    ASSERT_TRUE(sim.ready());
    QProcess first;
    startUpdate(first, pyx::test::simAddr(), environment());
    QByteArray seen;
    ASSERT_TRUE(waitForOutput(first, "ROM Version : ", seen)); // it has found the R/W

    const QString busy = "このR/W（" + pyx::test::simAddr() + "）は、他のアップデートが使用中です。";
    QProcess second;
    startUpdate(second, pyx::test::simAddr(), environment());
    const ProcessOutcome r2 = pyx::test::finish(second);
    EXPECT_EQ(r2.exitCode, 2);
    EXPECT_TRUE(r2.err.contains(busy)) << r2.err.toStdString();
    EXPECT_EQ(r2.out, QString()); // no search, no line of a run

    // The chip updater started by hand on that R/W stops the same way.
    const QString chip = root.path() + "/hand/PYXCHIPFWUpdateLAN";
    ASSERT_TRUE(QDir().mkpath(root.path() + "/hand"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(PYX_CHIP_UPDATER_PATH), chip));
    QProcess byHand;
    QProcessEnvironment env = environment();
    env.insert("PYX_UNATTENDED", "1"); // its box goes to standard error
    env.insert("QT_QPA_PLATFORM", "offscreen");
    byHand.setProcessEnvironment(env);
    byHand.start(chip, {"-IP", "0", pyx::test::kSimPort, pyx::test::kSimPort, pyx::test::simAddr()});
    const ProcessOutcome rc = pyx::test::finish(byHand);
    EXPECT_TRUE(rc.err.contains("PYXCHIPFWUpdateLAN: " + busy)) << rc.err.toStdString();

    EXPECT_EQ(first.state(), QProcess::Running); // both were refused while it ran
    const ProcessOutcome r1 = pyx::test::finish(first);
    EXPECT_EQ(r1.exitCode, 0) << r1.out.toStdString() << r1.err.toStdString();
    expectNewImages(factoryTop);
    EXPECT_FALSE(QFile::exists(lockFile(pyx::test::simAddr())));
}

TEST_F(OneMachine, TheLockOfAKilledRunIsTakenOver) {
    const QString factoryTop = inspect()["rom_top_crc"];
    {
        QProcess killed; // searches for an R/W that is not there yet
        startUpdate(killed, pyx::test::simAddr(), environment());
        for (int i = 0; i < 400 && !QFile::exists(lockFile(pyx::test::simAddr())); ++i)
            killed.waitForFinished(50);
        ASSERT_TRUE(QFile::exists(lockFile(pyx::test::simAddr())));
        killed.kill();
        killed.waitForFinished(10000);
    }
    EXPECT_TRUE(QFile::exists(lockFile(pyx::test::simAddr()))); // left behind by the killed run
    SimProcess sim(kSim, state());
    ASSERT_TRUE(sim.ready());
    QProcess next;
    startUpdate(next, pyx::test::simAddr(), environment());
    const ProcessOutcome r = pyx::test::finish(next);
    EXPECT_EQ(r.exitCode, 0) << r.out.toStdString() << r.err.toStdString();
    expectNewImages(factoryTop);
}

// A log file that cannot be written is reported once, at the first failure, and the run goes on
// to its usual end.
TEST_F(System, ALogFileThatFailsIsReportedOnceAndTheRunGoesOn) {
    SimProcess sim(kSim, state());
    ASSERT_TRUE(sim.ready());
    const QString notes[] = {root.path() + "/missing/run.log", root.path(), "/dev/full"};
    for (const QString& file : notes) {
        const ProcessOutcome r = update({"--log-file", file});
        EXPECT_EQ(r.exitCode, 0) << file.toStdString() << r.err.toStdString();
        EXPECT_EQ(r.err.count("ログファイルに記録できません"), 1) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(file)) << r.err.toStdString();
        EXPECT_TRUE(r.out.contains("アップデートが正常に終了しました。"));
    }
}

// What the chip updater cannot show in a box during an unattended run reaches the updater's
// standard error and its log file.
TEST_F(System, TheChipUpdatersMessagesReachStandardErrorAndTheLogFile) {
    SimProcess sim(kSim, state(), {"--fault", "corrupt:unlock"});
    ASSERT_TRUE(sim.ready());
    const QString log = root.path() + "/run.log";
    const ProcessOutcome r = update({"--log-file", log});
    const QString sumError = "PYXCHIPFWUpdateLAN: SUM EEROR: ";
    EXPECT_TRUE(r.err.contains(sumError)) << r.err.toStdString();
    EXPECT_FALSE(r.out.contains(sumError));
    QFile f(log);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_TRUE(QString::fromUtf8(f.readAll()).contains(sumError));
}

// A sample of the fault recovery matrix with real processes: each fault ends the run NG with the
// advice of its stage, and the recovery the advice names brings the device back.
struct FaultCase {
    const char* fault;
    bool rewriteToRecover; // the advice names rewrite mode
    const char* advice;    // the stage's last advice line
};

class SystemFaults : public System, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(SystemFaults, EndsNgAndRecoversAsAdvised) {
    const FaultCase& c = GetParam();
    const QString factoryTop = inspect()["rom_top_crc"];
    {
        SimProcess sim(kSim, state(), {"--fault", c.fault});
        ASSERT_TRUE(sim.ready());
        const ProcessOutcome r = update({});
        EXPECT_EQ(r.exitCode, 1) << r.out.toStdString();
        EXPECT_TRUE(r.out.contains("アップデートに失敗しました。"));
        EXPECT_TRUE(r.out.contains(QString::fromUtf8(c.advice))) << r.out.toStdString();
    } // the power cycle the advice asks for: the simulator ends and starts again on its state
    SimProcess sim(kSim, state());
    ASSERT_TRUE(sim.ready());
    const ProcessOutcome r = update(c.rewriteToRecover ? QStringList{"-boot"} : QStringList{});
    EXPECT_EQ(r.exitCode, 0) << r.out.toStdString() << r.err.toStdString();
    expectNewImages(c.rewriteToRecover ? newImages().topCrc : factoryTop);
}

const char* const kRewriteAdvice =
    "再度ソフトを起動し、［再書込み行う］にチェックを入れてもう一度書き込みを行ってください。";
const char* const kAgainAdvice = "再度ソフトを起動し、もう一度書き込みを行ってください。";

INSTANTIATE_TEST_SUITE_P(Sample, SystemFaults,
                         ::testing::Values(FaultCase{"power-cut:program:100", true, kRewriteAdvice},
                                           FaultCase{"drop:program:150", true, kRewriteAdvice},
                                           FaultCase{"corrupt:crc", false, kAgainAdvice},
                                           FaultCase{"silence:unlock:1", false, kAgainAdvice}),
                         [](const auto& info) {
                             std::string n = info.param.fault;
                             for (char& ch : n)
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return n;
                         });

} // namespace
