// A build with given firmware (the test build's second pair of programs carries files made with
// other version texts): it tells what it carries, writes it into a simulated R/W that starts from
// the build's own firmware, judges OK, and pyx-fleet takes "current" from the updater it asks.
#include "ProcessFixture.h"

#include "checksum/Checksums.h"
#include "payloadgen/Payloads.h"
#include "signing/Minisign.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

namespace pl = pyx::payload;
using pyx::test::ProcessOutcome;
using pyx::test::SimProcess;

const QString kSim = QStringLiteral(PYX_RW_SIM_PATH);
const QString kPayloads = QStringLiteral(PYX_PAYLOAD_DIR);
constexpr char kGivenRom[] = PYX_GIVEN_ROM_VERSION;
constexpr char kGivenChip[] = PYX_GIVEN_CHIP_VERSION;
constexpr std::size_t kTopSize = 0x4000;

QString hex4(std::uint16_t v) {
    return QString::asprintf("%04X", v);
}

QMap<QString, QString> keyValues(const QString& text) {
    QMap<QString, QString> out;
    for (const QString& line : text.split('\n')) {
        const auto colon = line.indexOf(QStringLiteral(": "));
        if (colon > 0) out.insert(line.left(colon), line.mid(colon + 2));
    }
    return out;
}

class GivenFirmware : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(root.isValid());
        ASSERT_TRUE(QDir().mkpath(root.path() + "/PYX"));
        ASSERT_TRUE(QFile::copy(QStringLiteral(PYX_GIVEN_UPDATER), updater()));
    }
    QString updater() const { return root.path() + "/PYX/PYXFWUpdateLAN"; }
    QString state() const { return root.path() + "/rw-state"; }
    // A simulated R/W that starts from the firmware the build carries itself.
    std::unique_ptr<SimProcess> simWithTheBuildsFirmware() {
        return std::make_unique<SimProcess>(
            kSim, state(),
            QStringList{"--control-firmware", kPayloads + "/control.mot", "--chip-firmware",
                        kPayloads + "/chip.hex"});
    }
    QTemporaryDir root;
};

TEST_F(GivenFirmware, CarriedWrittenAndJudgedOk) {
    const ProcessOutcome told = pyx::test::runProgram(updater(), {"--carried"}, root.path());
    ASSERT_EQ(told.exitCode, 0) << told.err.toStdString();
    const auto carried = keyValues(told.out);
    const auto rom = pl::controlFirmwareRom(kGivenRom);
    const auto chip = pl::chipFirmwareMemory(kGivenChip);
    EXPECT_EQ(carried["rom_version"], kGivenRom) << told.out.toStdString();
    EXPECT_EQ(carried["chip_version"], kGivenChip) << told.out.toStdString();
    EXPECT_EQ(carried["rom_crc"], hex4(pyx::Crc16X25(rom.data(), rom.size() - kTopSize)));
    EXPECT_EQ(carried["chip_crc"], hex4(pyx::Crc16X25(chip.data(), chip.size())));
    // The signed manifest the pair was checked against, and the key that signed it.
    QFile manifest(QStringLiteral(PYX_GIVEN_MANIFEST)), demoPub(QStringLiteral(PYX_DEMO_PUB));
    ASSERT_TRUE(manifest.open(QIODevice::ReadOnly) && demoPub.open(QIODevice::ReadOnly));
    EXPECT_EQ(carried["manifest_sha256"].toStdString(),
              pyx::signing::Sha256Hex(manifest.readAll().toStdString()));
    pyx::signing::PublicKey demo;
    std::string why;
    ASSERT_TRUE(pyx::signing::ParsePublicKeyLine(demoPub.readAll().split('\n').value(1).toStdString(),
                                                 demo, why)) << why;
    EXPECT_EQ(carried["key_id"].toStdString(), pyx::signing::KeyIdText(demo.id));

    auto sim = simWithTheBuildsFirmware();
    ASSERT_TRUE(sim->ready());
    const auto before = SimProcess::inspect(kSim, state());
    ASSERT_EQ(before["rom_version"], pl::kNewRomVersion);
    ASSERT_EQ(before["chip_version"], pl::kNewChipVersion);

    const ProcessOutcome run =
        pyx::test::runProgram(updater(), {"--auto", "--addr", pyx::test::simAddr()}, root.path());
    EXPECT_EQ(run.exitCode, 0) << run.out.toStdString() << run.err.toStdString();
    const auto after = SimProcess::inspect(kSim, state());
    EXPECT_EQ(after["rom_version"], kGivenRom);
    EXPECT_EQ(after["chip_version"], kGivenChip);
    EXPECT_EQ(after["rom_crc"], carried["rom_crc"]);
    EXPECT_EQ(after["chip_crc"], carried["chip_crc"]);
    EXPECT_EQ(after["app_intact"], "yes");
    EXPECT_EQ(after["chip_intact"], "yes");
}

TEST_F(GivenFirmware, FleetTakesCurrentFromTheUpdaterItAsks) {
    auto sim = simWithTheBuildsFirmware();
    ASSERT_TRUE(sim->ready());
    const QString json = root.path() + "/scan.json";
    const auto stateBy = [&](const QString& asked) {
        QFile::remove(json);
        const ProcessOutcome r = pyx::test::runProgram(
            QStringLiteral(PYX_FLEET_PATH),
            {"scan", pyx::test::simAddr(), "--json", json, "--updater", asked}, root.path());
        EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
        QFile f(json);
        if (!f.open(QIODevice::ReadOnly)) return QString();
        const QJsonArray a = QJsonDocument::fromJson(f.readAll()).array();
        return a.isEmpty() ? QString() : a[0].toObject()["state"].toString();
    };
    // The build's own updater carries what the R/W holds; the given build carries newer firmware.
    EXPECT_EQ(stateBy(QStringLiteral(PYX_UPDATER_PATH)), "current");
    EXPECT_EQ(stateBy(updater()), "outdated");

    // A program that does not tell what it carries is no updater to compare with.
    const ProcessOutcome r =
        pyx::test::runProgram(QStringLiteral(PYX_FLEET_PATH),
                            {"scan", pyx::test::simAddr(), "--updater", "/bin/true"}, root.path());
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_TRUE(r.err.contains("no rom_version in the updater's --carried answer"))
        << r.err.toStdString();
}

TEST_F(GivenFirmware, SimulatorRefusesFirmwareFilesThatDoNotLoad) {
    QFile bad(root.path() + "/bad.mot");
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write("S3150010000000000000000000000000000000000000DA\r\n"); // outside the ROM area
    bad.close();
    for (const QString& option : {QStringLiteral("--control-firmware"),
                                  QStringLiteral("--chip-firmware")}) {
        const ProcessOutcome r = pyx::test::runProgram(
            kSim, {"--state", state(), option, option.contains("chip") ? root.path() + "/none.hex"
                                                                        : bad.fileName()},
            root.path());
        EXPECT_EQ(r.exitCode, 2) << option.toStdString();
        EXPECT_TRUE(r.err.startsWith("pyx-rw-sim: ")) << r.err.toStdString();
        EXPECT_FALSE(QFile::exists(state())) << "a state folder made from a file that failed";
    }
}

} // namespace
