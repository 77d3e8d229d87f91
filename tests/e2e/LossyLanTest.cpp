// Updates over a LAN that loses packets: the simulated R/Ws live in a network namespace of their
// own, joined to the updaters' namespace by a veth pair, and nftables there drops a share of the
// XPort's configuration datagrams (UDP 30718) and of the R/W link (TCP 9004), both ways. Real
// processes: pyx-rw-sim, PYXFWUpdateLAN --auto and the chip updater it starts. Needs root, as CI
// has (namespaces, links and nftables rules are made and removed by the test).
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <unistd.h>
#include <vector>

#include "ProcessFixture.h"

namespace {

// The R/Ws a test may update at once, each at an address of its own.
constexpr int kMaxRWs = 10;
// Runs one R/W may take: its update and the recoveries its advice names.
constexpr int kRunsPerRW = 4;
// A run that has not ended by then waits past every deadline it has (at 20 % loss TCP's
// resending makes a whole update take minutes).
constexpr qint64 kHungMs = 20 * 60 * 1000;

struct Command {
    int exitCode = -1;
    QString output;
};

Command run(const QString& program, const QStringList& args, const QByteArray& input = {}) {
    Command c;
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    if (!p.waitForStarted()) return c;
    if (!input.isEmpty()) p.write(input);
    p.closeWriteChannel();
    if (!p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished();
        return c;
    }
    c.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -2;
    c.output = QString::fromUtf8(p.readAll());
    return c;
}

// Two network namespaces joined by a veth pair, 10.38.0.1 for the updaters and 10.38.0.2 and
// up for the R/Ws; the R/Ws' side drops `loss` percent of the datagrams and segments to and
// from UDP 30718 and TCP 9004. The names carry the test process's id; everything is removed
// again at the end.
class LossyLan {
public:
    explicit LossyLan(int loss) {
        const QString id = QString::number(::getpid());
        pcs_ = "pyxloss-pc-" + id;
        rws_ = "pyxloss-rw-" + id;
        const QString pcLink = "plp" + id, rwLink = "plr" + id;
        const std::vector<QStringList> steps = {
            {"netns", "add", pcs_},
            {"netns", "add", rws_},
            {"link", "add", pcLink, "netns", pcs_, "type", "veth", "peer", "name", rwLink,
             "netns", rws_},
            {"-n", pcs_, "addr", "add", "10.38.0.1/24", "dev", pcLink},
            {"-n", pcs_, "link", "set", pcLink, "up"},
            {"-n", pcs_, "link", "set", "lo", "up"},
            {"-n", rws_, "link", "set", rwLink, "up"},
            {"-n", rws_, "link", "set", "lo", "up"},
        };
        for (const QStringList& step : steps) {
            const Command c = ::run("ip", step);
            if (c.exitCode != 0) {
                problem_ = "ip " + step.join(' ') + ": " + c.output;
                return;
            }
        }
        for (int i = 0; i < kMaxRWs; ++i) {
            const Command c = ::run("ip", {"-n", rws_, "addr", "add", address(i) + "/24", "dev",
                                           rwLink});
            if (c.exitCode != 0) {
                problem_ = "ip addr add: " + c.output;
                return;
            }
        }
        const QString n = QString::number(loss);
        const QByteArray rules = QStringLiteral(
                                     "table inet pyxloss {\n"
                                     "  chain in {\n"
                                     "    type filter hook input priority 0; policy accept;\n"
                                     "    udp dport 30718 numgen random mod 100 < %1 drop\n"
                                     "    tcp dport 9004 numgen random mod 100 < %1 drop\n"
                                     "  }\n"
                                     "  chain out {\n"
                                     "    type filter hook output priority 0; policy accept;\n"
                                     "    udp sport 30718 numgen random mod 100 < %1 drop\n"
                                     "    tcp sport 9004 numgen random mod 100 < %1 drop\n"
                                     "  }\n"
                                     "}\n")
                                     .arg(n)
                                     .toUtf8();
        const Command c = ::run("ip", {"netns", "exec", rws_, "nft", "-f", "-"}, rules);
        if (c.exitCode != 0) problem_ = "nft: " + c.output;
    }
    ~LossyLan() {
        ::run("ip", {"netns", "del", pcs_});
        ::run("ip", {"netns", "del", rws_});
    }

    // Empty when the LAN stands.
    const QString& problem() const { return problem_; }
    static QString address(int rw) { return "10.38.0." + QString::number(2 + rw); }
    // The arguments that start a program in one of the two namespaces.
    QStringList onPc(const QString& program, const QStringList& args) const {
        return QStringList{"netns", "exec", pcs_, program} + args;
    }
    QStringList onRw(const QString& program, const QStringList& args) const {
        return QStringList{"netns", "exec", rws_, program} + args;
    }

private:
    QString pcs_, rws_, problem_;
};

// One simulated R/W and the runs that update it, the recoveries its advice names included.
struct RW {
    int index = 0;
    QString state;
    std::unique_ptr<QProcess> sim;
    std::unique_ptr<QProcess> updater;
    bool rewrite = false;       // the next run in rewrite mode
    QStringList verdicts;       // of each run: "OK", "NG power-cycle-rewrite", ...
    QStringList failures;       // the NG lines of the runs that failed
    bool ok = false;
    bool hung = false;
    bool falseOk = false;       // an OK verdict while the R/W does not hold both new versions
    QElapsedTimer run;          // since the start of its current run
};

class LossyLanUpdates : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(QDir().mkpath(root.path() + "/PYX"));
        program = root.path() + "/PYX/PYXFWUpdateLAN";
        ASSERT_TRUE(QFile::copy(QStringLiteral(PYX_UPDATER_PATH), program));
    }

    // Powers the R/W up (again): its simulator started on its state folder.
    bool powerUp(const LossyLan& lan, RW& rw) {
        if (rw.sim) {
            rw.sim->kill(); // a power cut
            rw.sim->waitForFinished();
        }
        rw.sim = std::make_unique<QProcess>();
        rw.sim->start("ip", lan.onRw(QStringLiteral(PYX_RW_SIM_PATH),
                                     {"--state", rw.state, "--addr", LossyLan::address(rw.index),
                                      "--fast"}));
        if (!rw.sim->waitForStarted()) return false;
        while (!rw.sim->canReadLine())
            if (!rw.sim->waitForReadyRead(10000)) return false;
        return rw.sim->readLine().startsWith("pyx-rw-sim: R/W at");
    }

    void startRun(const LossyLan& lan, RW& rw) {
        QStringList args = {"--auto", "--addr", LossyLan::address(rw.index), "--progress=json"};
        if (rw.rewrite) args.prepend("-boot");
        rw.updater = std::make_unique<QProcess>();
        rw.updater->setProcessEnvironment(pyx::test::programEnvironment(root.path()));
        rw.updater->setStandardErrorFile(QProcess::nullDevice());
        rw.updater->start("ip", lan.onPc(program, args));
        rw.run.start();
    }

    // Takes the ended run's verdict and does what its advice says: true when another run follows.
    bool followAdvice(const LossyLan& lan, RW& rw) {
        QJsonObject verdict;
        QStringList ngLines;
        for (const QByteArray& line : rw.updater->readAllStandardOutput().split('\n')) {
            const QJsonObject o = QJsonDocument::fromJson(line).object();
            if (o["event"] == "verdict") verdict = o;
            const QString text = o["text"].toString();
            if (o["event"] == "log" && (text.contains("NG") || text.contains("エラー")))
                ngLines << text;
        }
        if (verdict["verdict"] != "OK") rw.failures << ngLines.join(" / ");
        const QString v = verdict["verdict"].toString();
        const QString advice = verdict["advice"].toString();
        rw.verdicts << (v + (advice.isEmpty() ? "" : " " + advice)).trimmed();
        if (v == "OK") {
            rw.ok = true;
            const auto held = pyx::test::SimProcess::inspect(QStringLiteral(PYX_RW_SIM_PATH),
                                                             rw.state);
            rw.falseOk = held.value("rom_version") != "V2.40R101" ||
                         held.value("chip_version") != "V2.40C101";
            return false;
        }
        if (rw.verdicts.size() >= kRunsPerRW) return false;
        // Rewrite mode after a failed write (after a power cycle) or when the search found the
        // microcontroller waiting in its boot program; a plain run again after a power cycle.
        if (advice == "rewrite-mode") {
            rw.rewrite = true;
            return true;
        }
        if (advice == "power-cycle-rewrite")
            rw.rewrite = true;
        else if (advice != "power-cycle-retry" && advice != "check-connection")
            return false; // no advice that leads anywhere
        return powerUp(lan, rw);
    }

    // Updates `count` factory-fresh R/Ws at once over a LAN that loses `loss` percent, each up
    // to kRunsPerRW runs as its advice says.
    std::vector<RW> updateAll(int loss, int count) {
        std::vector<RW> rws(static_cast<std::size_t>(count));
        LossyLan lan(loss);
        EXPECT_EQ(lan.problem(), "") << "the lossy LAN needs root, ip and nft, as in CI";
        if (!lan.problem().isEmpty()) return rws;
        for (int i = 0; i < count; ++i) {
            rws[std::size_t(i)].index = i;
            rws[std::size_t(i)].state = root.path() + "/rw" + QString::number(i);
            EXPECT_TRUE(powerUp(lan, rws[std::size_t(i)])) << i;
            startRun(lan, rws[std::size_t(i)]);
        }
        for (bool running = true; running;) {
            running = false;
            for (RW& rw : rws) {
                if (!rw.updater) continue;
                running = true;
                if (rw.updater->state() != QProcess::NotRunning &&
                    !rw.updater->waitForFinished(50)) {
                    if (rw.run.elapsed() < kHungMs) continue;
                    rw.hung = true;
                    rw.updater->kill();
                    rw.updater->waitForFinished();
                    rw.updater.reset();
                    continue;
                }
                if (followAdvice(lan, rw))
                    startRun(lan, rw);
                else
                    rw.updater.reset();
            }
        }
        for (RW& rw : rws)
            if (rw.sim) {
                rw.sim->kill();
                rw.sim->waitForFinished();
            }
        return rws;
    }

    QTemporaryDir root;
    QString program;
};

std::string story(const RW& rw) {
    return "R/W " + std::to_string(rw.index) + ": " + rw.verdicts.join(", ").toStdString() +
           (rw.hung ? " (hung)" : "") +
           (rw.failures.isEmpty() ? "" : " [" + rw.failures.join(" | ").toStdString() + "]");
}

// At 5 % loss on both protocols every R/W ends OK: at its first run as a rule (how many did is
// printed: 10 of 10 on a quiet machine), else after following the advice of its NG once. On a
// machine loaded far beyond its cores (sanitizers, a second test command beside this one) a chip
// stage can still give up on a lost frame; what the user is told then leads to OK.
TEST_F(LossyLanUpdates, AtFivePercentEveryUpdateIsOk) {
    int first = 0;
    for (const RW& rw : updateAll(5, kMaxRWs)) {
        EXPECT_FALSE(rw.hung) << story(rw);
        EXPECT_FALSE(rw.falseOk) << story(rw);
        EXPECT_TRUE(rw.ok) << story(rw);
        EXPECT_LE(rw.verdicts.size(), 2) << story(rw);
        for (const QString& v : rw.verdicts)
            EXPECT_TRUE(v == "OK" || v.contains(' ')) << story(rw); // NG with its advice
        first += rw.verdicts == QStringList{"OK"};
        std::printf("%s\n", story(rw).c_str());
    }
    std::printf("5 %% loss: %d of %d updates OK at the first run\n", first, kMaxRWs);
}

// At 20 % every run ends, OK (and then the R/W holds both new versions) or NG (or not found)
// with advice; the advice is followed on the same LAN, up to kRunsPerRW runs an R/W, and how
// many it brought to OK is printed (at this loss an R/W may still need more runs than that).
TEST_F(LossyLanUpdates, AtTwentyPercentEveryRunEndsOkOrWithAdvice) {
    int first = 0, finally = 0;
    for (const RW& rw : updateAll(20, kMaxRWs)) {
        EXPECT_FALSE(rw.hung) << story(rw);
        EXPECT_FALSE(rw.falseOk) << story(rw);
        EXPECT_FALSE(rw.verdicts.isEmpty()) << story(rw);
        for (const QString& v : rw.verdicts)
            EXPECT_TRUE(v == "OK" || v.contains(' ')) << story(rw); // NG with its advice
        first += !rw.verdicts.isEmpty() && rw.verdicts.front() == "OK";
        finally += rw.ok;
        std::printf("%s\n", story(rw).c_str());
    }
    std::printf("20 %% loss: %d of %d updates OK at the first run, %d after the advice\n", first,
                kMaxRWs, finally);
}

} // namespace
