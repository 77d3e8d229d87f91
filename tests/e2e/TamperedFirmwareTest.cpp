// An updater whose carried control firmware was changed after the build checked it against its
// signed manifest: every unattended run, normal or in rewrite mode, ends refused with its own exit
// code and the reason, and the simulated R/W's memories are as they were (its --inspect
// unchanged).
#include "ProcessFixture.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using pyx::test::ProcessOutcome;
using pyx::test::SimProcess;

const QString kSim = QStringLiteral(PYX_RW_SIM_PATH);

TEST(TamperedFirmware, EveryRunIsRefusedAndTheRWKeepsWhatItHad) {
    struct Case {
        const char* what;
        QStringList simArgs, updaterArgs;
    } cases[] = {
        {"a normal run", {}, {}},
        {"rewrite mode, the R/W waiting in its boot program", {"--boot"}, {"-boot"}},
    };
    for (const Case& c : cases) {
        QTemporaryDir root;
        ASSERT_TRUE(QDir().mkpath(root.path() + "/PYX"));
        const QString updater = root.path() + "/PYX/PYXFWUpdateLAN";
        ASSERT_TRUE(QFile::copy(QStringLiteral(PYX_TAMPERED_UPDATER), updater));
        const QString state = root.path() + "/rw-state";
        SimProcess sim(kSim, state, c.simArgs);
        ASSERT_TRUE(sim.ready()) << c.what;
        const auto before = SimProcess::inspect(kSim, state);
        ASSERT_FALSE(before.isEmpty()) << c.what;

        const ProcessOutcome run = pyx::test::runProgram(
            updater,
            c.updaterArgs + QStringList{"--auto", "--addr", pyx::test::simAddr(), "--port",
                                        pyx::test::kSimPort, "--progress=json"},
            root.path());
        EXPECT_EQ(run.exitCode, 3) << c.what << "\n" << run.out.toStdString() << run.err.toStdString();
        const QStringList lines = run.out.trimmed().split('\n');
        const QJsonObject verdict = QJsonDocument::fromJson(lines.last().toUtf8()).object();
        EXPECT_EQ(verdict["event"].toString(), "verdict") << c.what;
        EXPECT_EQ(verdict["verdict"].toString(), "refused") << c.what;
        EXPECT_EQ(verdict["exit_code"].toInt(), 3) << c.what;
        EXPECT_TRUE(verdict["reason"].toString().startsWith("the control firmware is not"))
            << c.what << ": " << lines.last().toStdString();
        EXPECT_FALSE(run.out.contains("\"stage\":\"erase\"")) << c.what;
        EXPECT_EQ(SimProcess::inspect(kSim, state), before) << c.what;
    }
}

} // namespace
