// Whole updates as a field engineer runs them, with real processes on loopback: PYXFWUpdateLAN
// (which extracts and starts the chip updater), or the chip updater alone, against pyx-rw-sim.
// Afterwards the simulated R/W's memories must hold exactly the new images.
#include "ProcessFixture.h"

#include "checksum/Checksums.h"
#include "payloadgen/Payloads.h"

#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

namespace pl = pyx::payload;
using pyxtest::ProcessOutcome;
using pyxtest::SimProcess;

const QString kSim = QStringLiteral(PYX_RW_SIM);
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
        ASSERT_TRUE(QFile::copy(QStringLiteral(PYX_UPDATER), updater()));
    }
    QString updater() const { return root.path() + "/PYX/PYXFWUpdateLAN"; }
    QString state() const { return root.path() + "/rw-state"; }
    ProcessOutcome update(QStringList args) {
        args << "--auto"
             << "--addr" << pyxtest::kSimAddr;
        return pyxtest::runProgram(updater(), args, root.path());
    }
    QMap<QString, QString> inspect() const { return SimProcess::inspect(kSim, state()); }

    // The device holds the new ROM and chip images, both intact; the loader's top 16 KiB are
    // the factory's after a normal-mode update and the image's after a rewrite.
    void expectNewImages(const QString& topCrc) {
        const auto r = inspect();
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
    ASSERT_TRUE(QFile::copy(QStringLiteral(PYX_CHIP_UPDATER), chip));
    const QString port = QString::number(pyxtest::freePort(QStringLiteral("127.0.0.1")));
    ASSERT_NE(port, "0");
    const QString line = root.path() + "/rw-line";
    struct Way {
        const char* what;
        QStringList simArgs, chipArgs;
    };
    const Way ways[] = {
        {"TCP client", {}, {"-IP", "0", pyxtest::kSimPort, pyxtest::kSimPort, pyxtest::kSimAddr}},
        {"TCP server",
         {"--connect", "127.0.0.1:" + port},
         {"-IP", "1", pyxtest::kSimPort, port, pyxtest::kSimAddr}},
        {"serial line", {"--pty", line}, {"-COM", line}},
    };
    for (const Way& w : ways) {
        SCOPED_TRACE(w.what);
        QDir(state()).removeRecursively(); // a factory-fresh R/W each time
        SimProcess sim(kSim, state(), w.simArgs);
        ASSERT_TRUE(sim.ready());
        const ProcessOutcome r =
            pyxtest::runProgram(chip, w.chipArgs, root.path(), QStringLiteral("offscreen"));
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
