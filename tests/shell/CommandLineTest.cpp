#include "CommandLine.h"

#include <gtest/gtest.h>

namespace {

using namespace pyx::updater;

TEST(CommandLine, RewriteIsOnlyTheFirstArgument) {
    struct Case {
        QStringList args;
        bool rewrite;
    } cases[] = {
        {{" BOOT "}, true},
        {{"-Boot", "--auto"}, true},
        {{"--auto", "-boot"}, false},
        {{"boot2"}, false},
        {{}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parseCommandLine(c.args).rewrite, c.rewrite) << c.args.join(' ').toStdString();
}

TEST(CommandLine, UnattendedOptions) {
    const CommandLine cl = parseCommandLine({"-boot", "--auto", "--addr", "010.0.0.02", "--port",
                                             "10001", "--verbose", "--log-file", "/tmp/a b.log"});
    EXPECT_TRUE(cl.error.isEmpty());
    EXPECT_TRUE(cl.rewrite && cl.autoRun && cl.verbose && !cl.console);
    EXPECT_EQ(cl.addr, QString("10.0.0.2"));
    EXPECT_EQ(cl.port, 10001);
    EXPECT_EQ(cl.logFile, "/tmp/a b.log");
    EXPECT_EQ(cl.progress, ProgressFormat::Text); // the default
    for (const QStringList& json :
         {QStringList{"--auto", "--progress=json"}, QStringList{"--auto", "--progress", "json"}})
        EXPECT_EQ(parseCommandLine(json).progress, ProgressFormat::Json);
}

TEST(CommandLine, WrongArgumentsAreReported) {
    const QStringList bad[] = {
        {"--auto", "--addr", "1.2.3"},
        {"--auto", "--addr", "1.2.3.256"},
        {"--auto", "--addr", "host"},
        {"--auto", "--port", "65536"},
        {"--auto", "--port", "70000"},
        {"--auto", "--port", "-1"},
        {"--auto", "--port", "4294971760"},
        {"--auto", "--port", "x"},
        {"--auto", "--addr"},
        {"--auto", "--frobnicate"},
        {"--auto", "--log-file", ""},
        {"--auto", "--progress=JSON"},
        {"--auto", "--progress="},
        {"--auto", "--progress"},
    };
    for (const auto& args : bad)
        EXPECT_FALSE(parseCommandLine(args).error.isEmpty()) << args.join(' ').toStdString();
    // Every port number is taken as it is.
    EXPECT_EQ(parseCommandLine({"--auto", "--port", "65535"}).port, 65535);
    EXPECT_EQ(parseCommandLine({"--auto", "--port", "0"}).port, 0);
}

} // namespace
