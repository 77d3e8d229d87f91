// pyx-fleet against a mixed fleet of simulated R/Ws, each a pyx-rw-sim process on a loopback
// address of its own, updated by the real PYXFWUpdateLAN --auto runs pyx-fleet starts. Every
// device must end in the state the JSON claims, as pyx-rw-sim --inspect shows it.
#include "ProcessFixture.h"

#include "Advice.h"
#include "lock/RWAddressLock.h"
#include "payloadgen/Payloads.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <unistd.h>
#include <utility>
#include <vector>

// Readable failure messages.
inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}

namespace {

namespace pl = pyx::payload;
using pyx::test::ProcessOutcome;
using pyx::test::SimProcess;

const QString kSim = QStringLiteral(PYX_RW_SIM_PATH);
const QString kFleet = QStringLiteral(PYX_FLEET_PATH);

class Fleet : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(root.isValid());
        ASSERT_TRUE(QDir().mkpath(root.path() + "/PYX"));
        ASSERT_TRUE(QFile::copy(QStringLiteral(PYX_UPDATER_PATH), updater()));
    }
    QString updater() const { return root.path() + "/PYX/PYXFWUpdateLAN"; }
    QString state(int host) const { return root.path() + "/rw-" + QString::number(host); }
    static QString addr(int host) { return pyx::test::testAddress(host); }
    std::unique_ptr<SimProcess> sim(int host, const QStringList& extra = {}) {
        return std::make_unique<SimProcess>(kSim, state(host), extra, addr(host));
    }
    QMap<QString, QString> inspect(int host) const {
        return SimProcess::inspect(kSim, state(host));
    }

    // Plain updates with the updater alone, one for each device (host, fault), side by side, to
    // bring the devices into their states; a fault that cuts the power ends its simulator, any
    // other is taken away by stopping it. Each run has a folder and a log of its own.
    void prepare(const std::vector<std::pair<int, QString>>& devices) {
        std::vector<std::unique_ptr<SimProcess>> sims;
        for (const auto& [host, fault] : devices) {
            sims.push_back(
                sim(host, fault.isEmpty() ? QStringList{} : QStringList{"--fault", fault}));
            ASSERT_TRUE(sims.back()->ready());
        }
        std::vector<std::unique_ptr<QProcess>> runs;
        for (const auto& [host, fault] : devices) {
            const QString dir = root.path() + "/prepare-" + QString::number(host);
            ASSERT_TRUE(QDir().mkpath(dir));
            runs.push_back(std::make_unique<QProcess>());
            runs.back()->setProcessEnvironment(pyx::test::programEnvironment(root.path()));
            runs.back()->setWorkingDirectory(dir);
            runs.back()->start(updater(),
                               {"--auto", "--addr", addr(host), "--log-file", dir + "/update.log"});
        }
        for (const auto& run : runs) pyx::test::finish(*run);
    }
    ProcessOutcome fleet(const QStringList& args) {
        return pyx::test::runProgram(kFleet, args + QStringList{"--updater", updater()}, root.path());
    }
    // The JSON array a run wrote, by address.
    static QMap<QString, QJsonObject> byAddress(const QString& file) {
        QFile f(file);
        QMap<QString, QJsonObject> out;
        if (!f.open(QIODevice::ReadOnly)) return out;
        for (const QJsonValue& v : QJsonDocument::fromJson(f.readAll()).array())
            out.insert(v.toObject()["address"].toString(), v.toObject());
        return out;
    }
    QMap<QString, QString> scanStates(const QString& json) {
        const ProcessOutcome r = pyx::test::runProgram(
            kFleet, {"scan", pyx::test::testAddressRange(2, 8), "--json", json}, root.path());
        EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
        QMap<QString, QString> states;
        for (const auto& [a, o] : byAddress(json).asKeyValueRange())
            states.insert(a, o["state"].toString());
        return states;
    }

    QTemporaryDir root;
};

QStringList adviceOf(const QJsonObject& o) {
    QStringList out;
    for (const QJsonValue& v : o["advice"].toArray()) out << v.toString();
    return out;
}

QStringList qt(const std::vector<std::string>& lines) {
    QStringList out;
    for (const auto& l : lines) out << QString::fromStdString(l);
    return out;
}

TEST_F(Fleet, MixedFleetEndsAsTheJsonClaims) {
    // .2 factory-fresh; .3 already current; .4 waiting in boot mode after a failed write;
    // .5 chip left half-written; .6 a fault that needs a power cycle; .7 a chip stage that fails
    // once (its own recovery run); .8 nothing there.
    prepare({{3, {}}, {4, "power-cut:program:100"}, {5, "power-cut:chip-block:200"}});
    ASSERT_EQ(inspect(3)["rom_version"], pl::kNewRomVersion);
    ASSERT_EQ(inspect(5)["chip_intact"], "no");

    std::vector<std::unique_ptr<SimProcess>> sims;
    for (int host : {2, 3, 4, 5}) sims.push_back(sim(host));
    sims.push_back(sim(6, {"--fault", "corrupt:crc"}));
    sims.push_back(sim(7, {"--fault", "silence:unlock:1"}));
    for (const auto& s : sims) ASSERT_TRUE(s->ready());

    const QMap<QString, QString> before = scanStates(root.path() + "/before.json");
    EXPECT_EQ(before, (QMap<QString, QString>{{addr(2), "outdated"},
                                              {addr(3), "current"},
                                              {addr(4), "no-application"},
                                              {addr(5), "chip-not-answering"},
                                              {addr(6), "outdated"},
                                              {addr(7), "outdated"},
                                              {addr(8), "no-answer"}}));

    const QString work = root.path() + "/work";
    const QString json = root.path() + "/update.json";
    const ProcessOutcome r = fleet(
        {"update", pyx::test::testAddressRange(2, 8), "--jobs", "3", "--json", json, "--work", work});
    EXPECT_EQ(r.exitCode, 2) << r.out.toStdString() << r.err.toStdString(); // .8 not found
    const auto u = byAddress(json);
    ASSERT_EQ(u.size(), 7) << r.out.toStdString();

    struct Expect {
        int host;
        const char* verdict;
        int attempts;
    } const expected[] = {{2, "OK", 1}, {3, "skipped", 0}, {4, "OK", 1},       {5, "OK", 1},
                          {6, "NG", 1}, {7, "OK", 2},      {8, "not-found", 0}};
    for (const Expect& e : expected) {
        const QJsonObject o = u[addr(e.host)];
        SCOPED_TRACE(addr(e.host).toStdString());
        EXPECT_EQ(o["verdict"].toString(), e.verdict);
        EXPECT_EQ(o["attempts"].toInt(), e.attempts);
        if (e.attempts > 0) {
            // The last run's log, in a folder of its own per run under the work folder.
            const QString log = o["log"].toString();
            EXPECT_TRUE(log.startsWith(work + "/" + addr(e.host) + "/" +
                                       QString::number(e.attempts) + "/"));
            EXPECT_TRUE(QFileInfo::exists(log)) << log.toStdString();
            EXPECT_EQ(
                QDir(work + "/" + addr(e.host)).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(),
                e.attempts);
        }
        if (e.host == 8) continue;
        // What the R/W holds is what the JSON says it reported afterwards.
        const auto now = inspect(e.host);
        if (!o["rom_after"].isNull()) {
            EXPECT_EQ(o["rom_after"].toString(), now["rom_version"]);
        }
        if (!o["chip_after"].isNull()) {
            EXPECT_EQ(o["chip_after"].toString(), now["chip_version"]);
        }
        if (QString(e.verdict) == "OK" || QString(e.verdict) == "skipped") {
            EXPECT_EQ(now["rom_version"], pl::kNewRomVersion);
            EXPECT_EQ(now["chip_version"], pl::kNewChipVersion);
            EXPECT_EQ(now["app_intact"], "yes");
            EXPECT_EQ(now["chip_intact"], "yes");
            EXPECT_EQ(o["rom_after"].toString(), pl::kNewRomVersion);
            EXPECT_EQ(o["chip_after"].toString(), pl::kNewChipVersion);
            EXPECT_TRUE(adviceOf(o).isEmpty());
        }
    }
    EXPECT_EQ(u[addr(2)]["rom_before"].toString(), pl::kOldRomVersion);
    EXPECT_TRUE(u[addr(4)]["rom_before"].isNull());
    // The device that needs a power cycle: left after its one run, with the advice of its stage.
    const QJsonObject ng = u[addr(6)];
    EXPECT_TRUE(ng["rom_after"].isNull());
    EXPECT_EQ(adviceOf(ng), qt(pyx::updater::AdviceLines(4)));
    EXPECT_TRUE(r.out.contains(QString::fromStdString(pyx::updater::AdviceLines(4)[0])));

    const QMap<QString, QString> after = scanStates(root.path() + "/after.json");
    EXPECT_EQ(after, (QMap<QString, QString>{{addr(2), "current"},
                                             {addr(3), "current"},
                                             {addr(4), "current"},
                                             {addr(5), "current"},
                                             {addr(6), "no-application"},
                                             {addr(7), "current"},
                                             {addr(8), "no-answer"}}));
}

// At the ends of the device's ranges: XPorts that take their longest to restart after each
// speed change, boot programs that match after one 00h byte and after all 30. The fleet's runs
// update them all.
TEST_F(Fleet, DevicesAtTheEndsOfTheirRangesAreUpdated) {
    const QString longest = "5000"; // the long end of the range pyx-rw-sim --help gives
    std::vector<std::unique_ptr<SimProcess>> sims;
    sims.push_back(sim(2, {"--xport-restart", longest, "--match-zeros", "1"}));
    sims.push_back(sim(3, {"--xport-restart", longest, "--match-zeros", "30"}));
    for (const auto& s : sims) ASSERT_TRUE(s->ready());
    const QString json = root.path() + "/update.json";
    const ProcessOutcome r = fleet({"update", pyx::test::testAddressRange(2, 3), "--jobs", "2",
                                    "--json", json, "--work", root.path() + "/work"});
    EXPECT_EQ(r.exitCode, 0) << r.out.toStdString() << r.err.toStdString();
    const auto u = byAddress(json);
    for (int host : {2, 3}) {
        SCOPED_TRACE(addr(host).toStdString());
        EXPECT_EQ(u[addr(host)]["verdict"].toString(), "OK");
        EXPECT_EQ(u[addr(host)]["attempts"].toInt(), 1);
        const auto now = inspect(host);
        EXPECT_EQ(now["rom_version"], pl::kNewRomVersion);
        EXPECT_EQ(now["chip_version"], pl::kNewChipVersion);
        EXPECT_EQ(now["app_intact"], "yes");
        EXPECT_EQ(now["chip_intact"], "yes");
    }
}

// Ctrl+C on the terminal reaches the whole foreground process group: the running update goes on
// to its end, the next R/W is not started and the summary names it.
TEST_F(Fleet, FirstInterruptStartsNoNewDeviceAndLetsTheRunningOneFinish) {
    auto first = sim(2), second = sim(3);
    ASSERT_TRUE(first->ready());
    ASSERT_TRUE(second->ready());
    const QString json = root.path() + "/update.json";
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", root.path());
    p.setProcessEnvironment(env);
    p.setChildProcessModifier([] { ::setpgid(0, 0); }); // a terminal's foreground group
    p.start(kFleet, {"update", addr(2), addr(3), "--jobs", "1", "--json", json, "--work",
                     root.path() + "/work", "--updater", updater()});
    ASSERT_TRUE(p.waitForStarted(10000));
    // Interrupted once the first R/W is being written.
    QByteArray out;
    while (!out.contains("書き込み") && p.waitForReadyRead(60000)) out += p.readAllStandardOutput();
    ASSERT_TRUE(out.contains("書き込み")) << out.toStdString();
    ASSERT_EQ(::kill(-pid_t(p.processId()), SIGINT), 0);
    ASSERT_TRUE(p.waitForFinished(120000));
    out += p.readAllStandardOutput();
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 1) << out.toStdString();

    const auto u = byAddress(json);
    EXPECT_EQ(u[addr(2)]["verdict"].toString(), "OK") << out.toStdString();
    EXPECT_EQ(u[addr(3)]["verdict"].toString(), "not-started");
    EXPECT_EQ(u[addr(3)]["attempts"].toInt(), 0);
    EXPECT_EQ(inspect(2)["rom_version"], pl::kNewRomVersion);
    EXPECT_EQ(inspect(2)["chip_intact"], "yes");
    EXPECT_EQ(inspect(3)["rom_version"], pl::kOldRomVersion); // never touched
    EXPECT_TRUE(out.contains((addr(3) + "  not-started").toUtf8())) << out.toStdString();
    // The running R/W's line showed the percent of the stage it was in, from the run's progress
    // lines, for the write and for the chip's write. How many quarters get a line of their own
    // depends on how often a busy machine lets the run report; the view's own test has them all.
    for (const QString stage : {"書き込み", "CHIP書き込み"}) {
        QSet<int> shown;
        const QRegularExpression line(QRegularExpression::escape(addr(2)) + " +" + stage +
                                      " +(\\d+)% ");
        for (const auto& m : line.globalMatch(QString::fromUtf8(out)))
            shown << m.captured(1).toInt();
        shown.remove(0);
        EXPECT_GE(shown.size(), 1) << stage.toStdString() << "\n" << out.toStdString();
    }
}

// An R/W that another program of this machine works on is never connected to (a second
// connection to its XPort would cut that program's link): scan calls it busy, update leaves it
// alone and says why.
TEST_F(Fleet, RWAnotherProgramWorksOnIsLeftAlone) {
    auto s = sim(2);
    ASSERT_TRUE(s->ready());
    pyx::RWAddressLock other; // as an updater holds it for its run
    ASSERT_TRUE(other.claim(addr(2).toStdString()));

    EXPECT_EQ(scanStates(root.path() + "/scan.json")[addr(2)], "busy");
    const QString json = root.path() + "/update.json";
    const ProcessOutcome r =
        fleet({"update", addr(2), "--json", json, "--work", root.path() + "/work"});
    EXPECT_EQ(r.exitCode, 1) << r.out.toStdString();
    const QJsonObject o = byAddress(json)[addr(2)];
    EXPECT_EQ(o["verdict"].toString(), "NG");
    EXPECT_EQ(o["attempts"].toInt(), 0);
    ASSERT_EQ(adviceOf(o).size(), 1);
    EXPECT_TRUE(adviceOf(o)[0].contains(addr(2)));
    EXPECT_FALSE(QFileInfo::exists(root.path() + "/work/" + addr(2)));
    EXPECT_EQ(inspect(2)["rom_version"], pl::kOldRomVersion);
}

// The MAC a simulated XPort answers with when none is given: from its address.
QString macOf(const QString& address) {
    const QStringList o = address.split('.');
    return QString::asprintf("00-20-4A-%02X-%02X-%02X", o[1].toUInt(), o[2].toUInt(),
                             o[3].toUInt());
}

bool writeFile(const QString& path, const std::string& text) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(text.data(), qint64(text.size())) == qint64(text.size());
}

// An R/W another PC has already brought to newer firmware is not written back; an address where
// another XPort answers than the site's inventory lists is never written; the dry run shows that
// plan and writes nothing; the history keeps one line for each R/W updated.
TEST_F(Fleet, NewerAndMismatchedAreLeftAloneAndTheDryRunWritesNothing) {
    const QString mot = root.path() + "/newer.mot", hex = root.path() + "/newer.hex";
    ASSERT_TRUE(writeFile(mot, pl::controlFirmwareMot("V2.50R120")));
    ASSERT_TRUE(writeFile(hex, pl::chipFirmwareHex("V2.50C120")));
    auto outdated = sim(2), newer = sim(3, {"--control-firmware", mot, "--chip-firmware", hex}),
         stranger = sim(4);
    for (const auto* s : {&outdated, &newer, &stranger}) ASSERT_TRUE((*s)->ready());
    const QString inventory = root.path() + "/site.txt";
    ASSERT_TRUE(writeFile(inventory, ("# line 3\n" + addr(2) + " " + macOf(addr(2)) + "\n" +
                                      addr(3) + " " + macOf(addr(3)).toLower() + "\n" + addr(4) +
                                      " 00-20-4A-FF-FF-FF\n")
                                         .toStdString()));
    const QStringList args = {"update",   pyx::test::testAddressRange(2, 4), "--expect",
                              inventory,  "--work",
                              root.path() + "/work"};

    const QString planFile = root.path() + "/plan.json";
    const ProcessOutcome dry = fleet(args + QStringList{"--dry-run", "--json", planFile});
    EXPECT_EQ(dry.exitCode, 1) << dry.out.toStdString() << dry.err.toStdString(); // a refusal
    const auto plan = byAddress(planFile);
    ASSERT_EQ(plan.size(), 3) << dry.out.toStdString();
    EXPECT_EQ(plan[addr(2)]["action"].toString(), "normal");
    EXPECT_EQ(plan[addr(3)]["action"].toString(), "skip");
    EXPECT_EQ(plan[addr(3)]["state"].toString(), "newer");
    EXPECT_EQ(plan[addr(4)]["action"].toString(), "refuse");
    EXPECT_EQ(plan[addr(4)]["state"].toString(), "mac-mismatch");
    EXPECT_TRUE(plan[addr(4)]["reason"].toString().contains("00-20-4A-FF-FF-FF"));
    EXPECT_EQ(plan[addr(4)]["mac"].toString(), macOf(addr(4)));
    EXPECT_TRUE(dry.out.contains("refuse")) << dry.out.toStdString();
    EXPECT_EQ(inspect(2)["rom_version"], pl::kOldRomVersion);
    EXPECT_FALSE(QFileInfo::exists(root.path() + "/work")); // no run, not even its folder

    const QString json = root.path() + "/update.json", history = root.path() + "/history.jsonl";
    const ProcessOutcome r = fleet(args + QStringList{"--json", json, "--history", history});
    EXPECT_EQ(r.exitCode, 1) << r.out.toStdString() << r.err.toStdString();
    const auto u = byAddress(json);
    ASSERT_EQ(u.size(), 3) << r.out.toStdString();
    EXPECT_EQ(u[addr(2)]["verdict"].toString(), "OK");
    EXPECT_EQ(u[addr(3)]["verdict"].toString(), "skipped");
    EXPECT_TRUE(u[addr(3)]["reason"].toString().contains("newer"));
    EXPECT_EQ(u[addr(4)]["verdict"].toString(), "mac-mismatch");
    EXPECT_EQ(u[addr(4)]["attempts"].toInt(), 0);
    EXPECT_EQ(inspect(2)["rom_version"], pl::kNewRomVersion);
    EXPECT_EQ(inspect(3)["rom_version"], "V2.50R120");
    EXPECT_EQ(inspect(3)["chip_version"], "V2.50C120");
    EXPECT_EQ(inspect(4)["rom_version"], pl::kOldRomVersion);
    EXPECT_TRUE(r.out.contains(addr(4) + ": mac-mismatch: expected MAC 00-20-4A-FF-FF-FF"))
        << r.out.toStdString();

    QFile h(history);
    ASSERT_TRUE(h.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = h.readAll().trimmed().split('\n');
    ASSERT_EQ(lines.size(), 1); // the one R/W updated
    const QJsonObject line = QJsonDocument::fromJson(lines[0]).object();
    EXPECT_EQ(line["address"].toString(), addr(2));
    EXPECT_EQ(line["mac"].toString(), macOf(addr(2)));
    EXPECT_EQ(line["verdict"].toString(), "OK");
    EXPECT_EQ(line["rom_before"].toString(), pl::kOldRomVersion);
    EXPECT_EQ(line["rom_after"].toString(), pl::kNewRomVersion);
    EXPECT_EQ(line["log"].toString(), u[addr(2)]["log"].toString());
    EXPECT_TRUE(QDateTime::fromString(line["time"].toString(), Qt::ISODateWithMs).isValid());

    // --allow-downgrade writes the newer one back, as asked.
    const ProcessOutcome down = fleet({"update", addr(3), "--allow-downgrade", "--json", json,
                                       "--work", root.path() + "/work"});
    EXPECT_EQ(down.exitCode, 0) << down.out.toStdString();
    EXPECT_EQ(inspect(3)["rom_version"], pl::kNewRomVersion);
}

// The time in a log line's stamp ("yyyy-MM-dd HH:mm:ss.zzz ").
QDateTime stampOf(const QByteArray& line) {
    return QDateTime::fromString(QString::fromUtf8(line.left(23)),
                                 QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
}

// A canary that ends NG stops the rollout: no other R/W is started, the summary names them and
// why, and the exit code says the brake stopped it. The NG R/W's seconds are its run's, not the
// time until the version probe after it gave up.
TEST_F(Fleet, FailingCanaryStopsTheRollout) {
    auto canary = sim(2, {"--fault", "corrupt:crc"}), second = sim(3), third = sim(4);
    for (const auto* s : {&canary, &second, &third}) ASSERT_TRUE((*s)->ready());
    const QString json = root.path() + "/update.json", history = root.path() + "/history.jsonl";
    const ProcessOutcome r =
        fleet({"update", pyx::test::testAddressRange(2, 4), "--canary", "1", "--jobs", "3",
               "--json", json, "--history", history, "--work", root.path() + "/work"});
    EXPECT_EQ(r.exitCode, 4) << r.out.toStdString() << r.err.toStdString();
    const auto u = byAddress(json);
    ASSERT_EQ(u.size(), 3) << r.out.toStdString();
    EXPECT_EQ(u[addr(2)]["verdict"].toString(), "NG");
    for (int host : {3, 4}) {
        EXPECT_EQ(u[addr(host)]["verdict"].toString(), "not-started");
        EXPECT_EQ(u[addr(host)]["attempts"].toInt(), 0);
        EXPECT_TRUE(u[addr(host)]["reason"].toString().contains("--canary 1"));
        EXPECT_TRUE(r.out.contains(addr(host) + ": not-started: 1 of the 1 canary R/Ws"))
            << r.out.toStdString();
        EXPECT_EQ(inspect(host)["rom_version"], pl::kOldRomVersion);
    }

    // Its run started at the history's time and took its seconds: it ended after its log's last
    // line (the verdict), and an updater ends at once after that. The version probe after an NG
    // run waits out several seconds for an application that does not answer: not part of it.
    QFile h(history);
    ASSERT_TRUE(h.open(QIODevice::ReadOnly));
    const QList<QByteArray> runs = h.readAll().trimmed().split('\n');
    ASSERT_EQ(runs.size(), 1);
    const QJsonObject run = QJsonDocument::fromJson(runs[0]).object();
    const QDateTime started = QDateTime::fromString(run["time"].toString(), Qt::ISODateWithMs);
    ASSERT_TRUE(started.isValid()) << runs[0].toStdString();
    EXPECT_EQ(run["seconds"].toDouble(), u[addr(2)]["seconds"].toDouble());
    QFile log(u[addr(2)]["log"].toString());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QDateTime verdict = stampOf(log.readAll().trimmed().split('\n').back());
    ASSERT_TRUE(verdict.isValid());
    const double endAfterVerdict =
        double(started.msecsTo(verdict)) / -1000.0 + run["seconds"].toDouble();
    EXPECT_GE(endAfterVerdict, -0.05); // the seconds are rounded to a tenth
    EXPECT_LE(endAfterVerdict, 1.5);
}

TEST_F(Fleet, BadAddressIsAUsageErrorNamingIt) {
    for (const QStringList& args :
         {QStringList{"scan", "127.0.0.2", "127.0.0.999"}, QStringList{"update", "127.0.0.1-300"},
          QStringList{"scan", "@" + root.path() + "/none.txt"}}) {
        const ProcessOutcome r = pyx::test::runProgram(kFleet, args, root.path());
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_TRUE(r.err.contains(args.back().mid(args.back().startsWith("@") ? 1 : 0)))
            << r.err.toStdString();
        EXPECT_TRUE(r.out.isEmpty());
    }
}

} // namespace
