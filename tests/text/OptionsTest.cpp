#include "text/Options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// What a small tool makes of its arguments: --fast, --name TEXT, --port 1..65535, --out TEXT
// (empty refused) and words; everything it read in order, or the first error.
std::string read(const std::vector<std::string>& args) {
    pyx::OptionReader r(args);
    std::string seen;
    while (r.next()) {
        if (r.is("--fast")) {
            seen += "fast;";
        } else if (r.is("--name")) {
            if (const auto v = r.value()) seen += "name=" + *v + ";";
        } else if (r.is("--out")) {
            if (const auto v = r.value(pyx::OptionReader::Empty::IsMissing))
                seen += "out=" + *v + ";";
        } else if (r.is("--port")) {
            if (const auto p = r.number(1, 65535, "a port number"))
                seen += "port=" + std::to_string(*p) + ";";
        } else if (r.isOption()) {
            r.unknown();
        } else {
            seen += "word=" + r.current() + ";";
        }
    }
    return r.failed() ? "error: " + r.error() : seen;
}

TEST(OptionReader, ReadsOptionsValuesAndWordsOrSaysTheFirstError) {
    const struct {
        std::vector<std::string> args;
        std::string read;
    } cases[] = {
        {{}, ""},
        {{"--fast", "--port", "9004", "--name", "a b"}, "fast;port=9004;name=a b;"},
        {{"--port", "00080", "x", "--fast"}, "port=80;word=x;fast;"},
        // A value is the next argument whatever it looks like, an empty one included.
        {{"--name", "--fast", "--fast"}, "name=--fast;fast;"},
        {{"--name", "", "--fast"}, "name=;fast;"},
        {{"-x", "-", "--fast"}, "word=-x;word=-;fast;"}, // one dash is no option
        // Errors: the first one, and nothing read after it.
        {{"--fast", "--slow", "--port", "0"}, "error: unknown option: --slow"},
        {{"--"}, "error: unknown option: --"},
        {{"--fast", "--name"}, "error: --name needs a value"},
        {{"--out", "", "--fast"}, "error: --out needs a value"},
        {{"--port"}, "error: --port needs a value"},
        {{"--port", ""}, "error: --port needs a value"},
        {{"--port", "65536"}, "error: --port: not a port number from 1 to 65535: 65536"},
        {{"--port", "0", "--slow"}, "error: --port: not a port number from 1 to 65535: 0"},
        {{"--port", "+80"}, "error: --port: not a port number from 1 to 65535: +80"},
        {{"--port", " 80"}, "error: --port: not a port number from 1 to 65535:  80"},
        {{"--port", "--fast"}, "error: --port: not a port number from 1 to 65535: --fast"},
    };
    for (const auto& c : cases) {
        std::string args;
        for (const auto& a : c.args) args += "[" + a + "]";
        EXPECT_EQ(read(c.args), c.read) << args;
    }
}

TEST(OptionReader, TakesTheArgumentsAfterTheProgramName) {
    const char* argv[] = {"tool", "--port", "7"};
    pyx::OptionReader r(3, argv);
    ASSERT_TRUE(r.next());
    EXPECT_TRUE(r.is("--port"));
    EXPECT_EQ(r.number(1, 9), 7);
    EXPECT_FALSE(r.next());

    const char* alone[] = {"tool"};
    EXPECT_FALSE(pyx::OptionReader(1, alone).next());
    EXPECT_FALSE(pyx::OptionReader(0, alone).next());
}

// The caller's own errors count as the reader's: the first one is kept and reading stops.
TEST(OptionReader, KeepsTheFirstOfTheCallersErrors) {
    pyx::OptionReader r(std::vector<std::string>{"a", "b"});
    ASSERT_TRUE(r.next());
    r.fail("first");
    r.fail("second");
    EXPECT_EQ(r.error(), "first");
    EXPECT_FALSE(r.next());
}

} // namespace
