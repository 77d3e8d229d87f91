// --help of the tools: a man-page-like usage on standard output and exit code 0, before anything
// the tool needs to run (pyx-rw-sim's state folder, the updater pyx-fleet asks, a firmware file).
// The two programs answer --help, -h and --version the same way without any display.
#include "ProcessFixture.h"

#include <QDir>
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

// Without a display and without QT_QPA_PLATFORM (runProgram takes both away), as in a terminal
// of a machine without a desktop: each program's usage names every option and command-line form,
// and nothing is on standard error.
TEST(ToolHelp, BothProgramsAnswerHelpAndVersionWithoutADisplay) {
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    struct Program {
        QString path, name;
        QStringList mentions;
    };
    const Program programs[] = {
        {QStringLiteral(PYX_UPDATER_PATH), "PYXFWUpdateLAN",
         {"[-boot] [--console]", "--auto [--addr A] [--port P] [--verbose] [--log-file F]",
          "[--progress=text|json]", "PYXFWUpdateLAN --carried", "\n    -boot, boot\n",
          "\n    --console\n", "\n    --addr A\n", "\n    --port P\n", "\n    --verbose\n",
          "\n    --log-file F\n", "\n    --progress=text|json\n", "\n    --carried\n",
          "\n    --help, -h\n", "\n    --version\n"}},
        {QStringLiteral(PYX_CHIP_UPDATER_PATH), "PYXCHIPFWUpdateLAN",
         {"[-BOOT] [-COM n|PATH] [-IP fTCPServer TCPPort TCPServPort address]", "\n    -BOOT\n",
          "\n    -COM n|PATH\n", "\n    -IP fTCPServer TCPPort TCPServPort address\n",
          "\n    --help, -h\n", "\n    --version\n"}},
    };
    for (const Program& p : programs) {
        SCOPED_TRACE(p.name.toStdString());
        for (const char* ask : {"--help", "-h"}) {
            const pyx::test::ProcessOutcome r =
                pyx::test::runProgram(p.path, {ask}, home.path(), {}, 60000);
            EXPECT_EQ(r.exitCode, 0) << ask << r.err.toStdString();
            EXPECT_TRUE(r.err.isEmpty()) << r.err.toStdString();
            EXPECT_TRUE(r.out.startsWith("NAME\n    " + p.name + " - ")) << r.out.toStdString();
            for (const char* section :
                 {"\nSYNOPSIS\n", "\nDESCRIPTION\n", "\nOPTIONS\n", "\nEXIT STATUS\n"})
                EXPECT_TRUE(r.out.contains(section)) << section;
            for (const QString& m : p.mentions) EXPECT_TRUE(r.out.contains(m)) << m.toStdString();
        }
        const pyx::test::ProcessOutcome v =
            pyx::test::runProgram(p.path, {"--version"}, home.path(), {}, 60000);
        EXPECT_EQ(v.exitCode, 0) << v.err.toStdString();
        EXPECT_EQ(v.out, p.name + " " PYX_VERSION "\n");
        EXPECT_TRUE(v.err.isEmpty()) << v.err.toStdString();
    }
    // Nothing was written for either: no settings, no chip updater, no work folder.
    EXPECT_TRUE(QDir(home.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
}

} // namespace
