// Stop signals sent to PYXFWUpdateLAN --auto while it writes the control firmware, as a
// production line's job control sends them: real processes on loopback. The first signal is
// acknowledged and the update runs to its verdict; a second stops the write at its next block,
// and the run ends NG with the advice (and the command) that writes the R/W again.
#include "image/GeneratedFirmware.h"
#include "image/ProgramImage.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <vector>

#include "ProcessFixture.h"

namespace {

using pyx::test::kSimPort;

// Where in the write the signals come: at the N-th block the simulated R/W programs, whose reply
// it holds back for 3 s (a slow flash), so that the signals reach the updater while that block is
// on its way, however busy the machine. The updater's gauge tells the test when the write has
// come so far: the percent it shows once the block before is written.
struct WritePoint {
    const char* name;
    double share; // of the blocks the write programs
};
const WritePoint kPoints[] = {{"start", 0.0}, {"middle", 0.5}, {"end", 0.97}};

// The blocks the updater programs, in its order, with the percent its gauge shows after each:
// the image it carries, in normal mode (the top 16 KiB stay).
std::vector<int> percentAfterEachProgrammedBlock() {
    pyx::ProgramImage image;
    image.SetTarget(5, 11); // the RX231 every update writes
    EXPECT_TRUE(image.ParseSRecordText(pyx::firmware::generatedFirmware("control.mot")));
    const std::uint64_t size = std::uint64_t(image.RomEnd()) - image.RomStart() + 1;
    const std::uint64_t n = (size - 0x4000) / 256;
    std::vector<int> percents;
    for (std::uint64_t i = 0; i < n; ++i)
        if (pyx::ProgramImage::IsBlockUsed(image.blockAt(image.RomStart() + std::uint32_t(i * 256))))
            percents.push_back(int((i + 1) * 100 / n));
    return percents;
}

struct SignalledRun {
    int exitCode = -1;
    QString err;
    std::vector<QJsonObject> events;
    QString log; // the log lines, one a line
    bool sent = false;
};

// Runs the update, following its JSON lines, and sends `count` signals as soon as the gauge of the
// write reaches triggerPercent (at the write's start for -1).
SignalledRun runAndSignal(const QString& program, const QString& home, int signal, int count,
                          int triggerPercent) {
    SignalledRun r;
    QProcess p;
    p.setProcessEnvironment(pyx::test::programEnvironment(home));
    p.start(program, {"--auto", "--addr", pyx::test::simAddr(), "--port", kSimPort,
                      "--progress=json"});
    if (!p.waitForStarted()) return r;
    QByteArray pending;
    int acknowledged = 0;
    auto take = [&](const QByteArray& line) {
        const QJsonObject o = QJsonDocument::fromJson(line).object();
        if (o.isEmpty()) return;
        r.events.push_back(o);
        if (o["event"] == "log") r.log += o["text"].toString() + "\n";
        const bool writing = o["stage"] == "write";
        const bool there = triggerPercent < 0 ? o["event"] == "stage"
                                              : o["event"] == "percent" &&
                                                    o["percent"].toInt() >= triggerPercent;
        // Each signal after the acknowledgement of the one before: signals of one kind sent
        // before the first is handled count as one.
        if (!r.sent && writing && there) {
            ::kill(pid_t(p.processId()), signal);
            r.sent = true;
        } else if (r.sent && o["event"] == "signal" && ++acknowledged < count) {
            ::kill(pid_t(p.processId()), signal);
        }
    };
    for (;;) {
        const bool running = p.state() != QProcess::NotRunning;
        if (running) p.waitForReadyRead(500);
        pending += p.readAllStandardOutput();
        for (qsizetype nl; (nl = pending.indexOf('\n')) >= 0; pending.remove(0, nl + 1))
            take(pending.left(nl));
        if (!running) break;
    }
    if (!pending.isEmpty()) take(pending);
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -2;
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

std::vector<QJsonObject> eventsOf(const SignalledRun& r, const char* kind) {
    std::vector<QJsonObject> found;
    for (const QJsonObject& o : r.events)
        if (o["event"] == kind) found.push_back(o);
    return found;
}

class StopSignals : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override {
        ASSERT_TRUE(QDir().mkpath(root.path() + "/PYX"));
        program = root.path() + "/PYX/PYXFWUpdateLAN";
        ASSERT_TRUE(QFile::copy(QStringLiteral(PYX_UPDATER_PATH), program));
    }
    QTemporaryDir root;
    QString program;
};

TEST_P(StopSignals, OnceTheWriteGoesOnTwiceItStopsAtABlockWithTheRewriteAdvice) {
    const int signal = GetParam();
    const std::vector<int> percents = percentAfterEachProgrammedBlock();
    ASSERT_GT(percents.size(), 100u);
    const QString name = signal == SIGINT ? "SIGINT" : signal == SIGTERM ? "SIGTERM" : "SIGHUP";
    int n = 0;
    for (const WritePoint& at : kPoints)
        for (const int count : {1, 2}) {
            SCOPED_TRACE(name.toStdString() + " x" + std::to_string(count) + " at the " + at.name +
                         " of the write");
            // The block held back, counted from 1, and the gauge once the block before it is
            // written (the write's start for the first).
            const std::size_t block = std::size_t(at.share * double(percents.size() - 1)) + 1;
            const int trigger = block == 1 ? -1 : percents[block - 2];
            const QString state = root.path() + "/rw" + QString::number(n++);
            std::optional<pyx::test::SimProcess> sim;
            sim.emplace(QStringLiteral(PYX_RW_SIM_PATH), state,
                        QStringList{"--fault", "slow:program:" + QString::number(block)});
            ASSERT_TRUE(sim->ready());
            const SignalledRun r = runAndSignal(program, root.path(), signal, count, trigger);
            ASSERT_TRUE(r.sent) << r.log.toStdString();

            // Each signal is acknowledged on standard error and in a JSON line of its own.
            const auto acks = eventsOf(r, "signal");
            ASSERT_EQ(acks.size(), std::size_t(count)) << r.err.toStdString();
            for (int i = 0; i < count; ++i) {
                EXPECT_EQ(acks[std::size_t(i)]["signal"], name);
                EXPECT_EQ(acks[std::size_t(i)]["stage"], "write");
                EXPECT_EQ(acks[std::size_t(i)]["action"], i == 0 ? "continue" : "stop");
            }
            EXPECT_EQ(r.err.count("PYXFWUpdateLAN: " + name + " を"), count) << r.err.toStdString();

            const auto verdicts = eventsOf(r, "verdict");
            ASSERT_EQ(verdicts.size(), 1u) << r.log.toStdString();
            const QJsonObject v = verdicts.front();
            const QString report = pyx::test::SimProcess::inspect(QStringLiteral(PYX_RW_SIM_PATH),
                                                                  state)
                                       .value("rom_version");
            if (count == 1) {
                EXPECT_EQ(r.exitCode, 0) << r.log.toStdString() << r.err.toStdString();
                EXPECT_EQ(v["verdict"], "OK");
                EXPECT_FALSE(r.log.contains("停止の要求"));
                EXPECT_EQ(report, "V2.40R101");
                continue;
            }
            EXPECT_EQ(r.exitCode, 1) << r.log.toStdString() << r.err.toStdString();
            EXPECT_EQ(v["verdict"], "NG");
            EXPECT_EQ(v["exit_code"], 1);
            EXPECT_EQ(v["advice"], "power-cycle-rewrite");
            EXPECT_TRUE(r.log.contains("停止の要求により、書き込みを中断しました\n書き込み   : NG\n"))
                << r.log.toStdString();
            const QString command = "PYXFWUpdateLAN -boot --auto --addr " + pyx::test::simAddr() +
                                    " --port " + kSimPort;
            bool named = false;
            for (const QJsonValue& l : v["advice_lines"].toArray())
                named = named || l.toString().contains(command);
            EXPECT_TRUE(named) << QJsonDocument(v).toJson().toStdString();
            EXPECT_TRUE(r.log.contains(command)) << r.log.toStdString();

            // The advice, followed: a power cycle, then the command, writes the R/W whole.
            sim.reset();
            sim.emplace(QStringLiteral(PYX_RW_SIM_PATH), state);
            ASSERT_TRUE(sim->ready());
            const pyx::test::ProcessOutcome again = pyx::test::runProgram(
                program, {"-boot", "--auto", "--addr", pyx::test::simAddr(), "--port", kSimPort},
                root.path());
            EXPECT_EQ(again.exitCode, 0) << again.out.toStdString() << again.err.toStdString();
            EXPECT_EQ(pyx::test::SimProcess::inspect(QStringLiteral(PYX_RW_SIM_PATH), state)
                          .value("chip_version"),
                      "V2.40C101");
        }
}

INSTANTIATE_TEST_SUITE_P(EachSignal, StopSignals, ::testing::Values(SIGINT, SIGTERM, SIGHUP),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return info.param == SIGINT    ? std::string("SIGINT")
                                    : info.param == SIGTERM ? std::string("SIGTERM")
                                                            : std::string("SIGHUP");
                         });

} // namespace
