// --help of the tools: a man-page-like usage on standard output and exit code 0, before anything
// the tool needs to run (pyx-rw-sim's state folder, the updater pyx-fleet asks, a firmware file).
#include "ProcessFixture.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

TEST(ToolHelp, EachToolPrintsItsUsageAlone) {
    QTemporaryDir alone; // a copy of the tool without the programs beside it
    ASSERT_TRUE(alone.isValid());
    struct Tool {
        QString path, name;
        QStringList mentions; // what each usage must explain
    };
    const Tool tools[] = {
        {QStringLiteral(PYX_FWTOOL), "pyx-fwtool", {"info FILE", "check CONTROL.mot CHIP.hex",
                                                    "carry CONTROL.mot CHIP.hex DIR"}},
        {QStringLiteral(PYX_FLEET_PATH), "pyx-fleet", {"scan ADDRESSES", "update ADDRESSES",
                                                  "--updater PATH", "--carried"}},
        {QStringLiteral(PYX_RW_SIM_PATH), "pyx-rw-sim", {"--state DIR", "--inspect",
                                                    "--control-firmware", "--chip-firmware"}},
    };
    for (const Tool& t : tools) {
        SCOPED_TRACE(t.name.toStdString());
        const QString copy = alone.filePath(t.name);
        ASSERT_TRUE(QFile::copy(t.path, copy));
        const pyx::test::ProcessOutcome r = pyx::test::runProgram(copy, {"--help"}, alone.path());
        EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
        EXPECT_TRUE(r.err.isEmpty()) << r.err.toStdString();
        EXPECT_TRUE(r.out.startsWith("NAME\n    " + t.name + " - ")) << r.out.toStdString();
        for (const char* section : {"\nSYNOPSIS\n", "\nDESCRIPTION\n", "\nEXIT STATUS\n"})
            EXPECT_TRUE(r.out.contains(section)) << section;
        for (const QString& m : t.mentions) EXPECT_TRUE(r.out.contains(m)) << m.toStdString();
    }
}

} // namespace
