// The deployment keys file: the keys each program has built in, malformed files, errors that
// never show a value, and the run-time override.
#include "ToolRunner.h"

#include "keys/DeploymentKeys.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <cstdlib>

namespace {

const std::string kGood = "# comment\n"
                          "IdCode1 = ABCDEFGHIJKLMNOP\r\n"
                          "  IdCode2=\" 234567890ABCDE \"\n"
                          "\n"
                          "ProgModeCode = PRG#12345\n"
                          "ChipAccessCode = 000123456\n"
                          "UnlockSeed0 = 0xBEEF\n"
                          "UnlockSeed1 = 4660\n";

TEST(DeploymentKeys, ParsesAllKeys) {
    pyx::DeploymentKeys k;
    std::string error;
    ASSERT_TRUE(pyx::DeploymentKeys::parse(kGood, k, error)) << error;
    EXPECT_EQ(std::string(k.idCode1.begin(), k.idCode1.end()), "ABCDEFGHIJKLMNOP");
    EXPECT_EQ(std::string(k.idCode2.begin(), k.idCode2.end()), " 234567890ABCDE ");
    EXPECT_EQ(std::string(k.progModeCode.begin(), k.progModeCode.end()), "PRG#12345");
    EXPECT_EQ(k.chipAccessCode, "000123456");
    EXPECT_EQ(k.unlockSeed[0], 0xBEEF);
    EXPECT_EQ(k.unlockSeed[1], 0x1234);
}

// Each program's built-in keys are the configured file's values of its own keys, and only those.
TEST(DeploymentKeys, BuiltInKeysAreTheConfiguredFilesOwnPerProgram) {
    unsetenv("PYX_KEYS_FILE");
    pyx::DeploymentKeys file;
    std::string error;
    ASSERT_TRUE(pyx::DeploymentKeys::load(PYX_KEYS_FILE, file, error)) << error;
    const pyx::DeploymentKeys none;
    const auto expectOwn = [&](const pyx::DeploymentKeys& k, bool updaterKeys, bool chipKeys,
                               const char* what) {
        const pyx::DeploymentKeys& u = updaterKeys ? file : none;
        const pyx::DeploymentKeys& c = chipKeys ? file : none;
        EXPECT_EQ(k.idCode1, u.idCode1) << what;
        EXPECT_EQ(k.idCode2, u.idCode2) << what;
        EXPECT_EQ(k.progModeCode, u.progModeCode) << what;
        EXPECT_EQ(k.chipAccessCode, c.chipAccessCode) << what;
        EXPECT_EQ(k.unlockSeed, c.unlockSeed) << what;
    };
    expectOwn(pyx::DeploymentKeys::forUpdater(), true, false, "updater");
    expectOwn(pyx::DeploymentKeys::forChipUpdater(), false, true, "chip updater");
    expectOwn(pyx::DeploymentKeys::current(), true, true, "simulated R/W");
}

// Each broken file names the key (or the line), never the value written.
TEST(DeploymentKeys, ErrorsNameTheKeyNeverTheValue) {
    struct Case {
        std::string from, to, mustName;
    };
    const Case cases[] = {
        {"ABCDEFGHIJKLMNOP", "ABCDEFGHIJKLMNO", "IdCode1"},
        {"ABCDEFGHIJKLMNOP", "ABCDEFGHIJKLMNOPQ", "IdCode1"},
        {"ABCDEFGHIJKLMNOP", "ABCDEFGHIJKLMNO\x01", "IdCode1"},
        {"PRG#12345", "PRG#1234", "ProgModeCode"},
        {"000123456", "00012345X", "ChipAccessCode"},
        {"0xBEEF", "0x1BEEF", "UnlockSeed0"},
        {"4660", "-1", "UnlockSeed1"},
        {"UnlockSeed1 = 4660", "", "UnlockSeed1"},
        {"UnlockSeed1 = 4660", "UnlockSeed0 = 1", "UnlockSeed0"},
        {"UnlockSeed1 = 4660", "SECRETVALUE", "line 8"},
        {"UnlockSeed1 = 4660", "SECRETVALUE = 3", "line 8"},
    };
    for (const Case& c : cases) {
        std::string text = kGood;
        text.replace(text.find(c.from), c.from.size(), c.to);
        pyx::DeploymentKeys k;
        std::string error;
        EXPECT_FALSE(pyx::DeploymentKeys::parse(text, k, error)) << c.to;
        EXPECT_NE(error.find(c.mustName), std::string::npos) << error;
        for (const char* secret :
             {"ABCDEFGHIJKLMNO", "PRG#1234", "0001234", "BEEF", "466", "SECRETVALUE"})
            EXPECT_EQ(error.find(secret), std::string::npos) << error;
    }
}

// A file named at run time replaces the built-in keys, and a program keeps only its own of it.
TEST(DeploymentKeys, FileNamedAtRunTimeOverridesTheBuiltInKeys) {
    QTemporaryDir dir;
    const std::string good = dir.path().toStdString() + "/good.keys";
    const std::string bad = dir.path().toStdString() + "/bad.keys";
    pyx::test::image::writeFile(good, kGood);
    pyx::test::image::writeFile(bad, "IdCode1 = SHORTSECRET\n");
    pyx::DeploymentKeys builtIn;
    builtIn.idCode1.fill('B');
    builtIn.chipAccessCode = "999999999";
    builtIn.unlockSeed = {1, 2};

    std::string source, problem;
    auto k = pyx::DeploymentKeys::resolve(good.c_str(), pyx::KeySet::All, builtIn, source, problem);
    EXPECT_EQ(source, good);
    EXPECT_TRUE(problem.empty());
    EXPECT_EQ(k.unlockSeed[0], 0xBEEF);
    EXPECT_EQ(std::string(k.idCode1.begin(), k.idCode1.end()), "ABCDEFGHIJKLMNOP");

    k = pyx::DeploymentKeys::resolve(good.c_str(), pyx::KeySet::ChipUpdater, builtIn, source,
                                     problem);
    EXPECT_EQ(k.chipAccessCode, "000123456");
    EXPECT_EQ(k.idCode1, pyx::DeploymentKeys{}.idCode1);
    EXPECT_EQ(k.progModeCode, pyx::DeploymentKeys{}.progModeCode);
    k = pyx::DeploymentKeys::resolve(good.c_str(), pyx::KeySet::Updater, builtIn, source, problem);
    EXPECT_EQ(std::string(k.progModeCode.begin(), k.progModeCode.end()), "PRG#12345");
    EXPECT_TRUE(k.chipAccessCode.empty());
    EXPECT_EQ(k.unlockSeed, (std::array<std::uint16_t, 2>{0, 0}));

    for (const std::string& file : {bad, dir.path().toStdString() + "/missing.keys"}) {
        k = pyx::DeploymentKeys::resolve(file.c_str(), pyx::KeySet::All, builtIn, source, problem);
        EXPECT_EQ(source, "built in");
        EXPECT_NE(problem.find(file), std::string::npos);
        EXPECT_EQ(problem.find("SHORTSECRET"), std::string::npos) << problem;
        EXPECT_EQ(k.idCode1, builtIn.idCode1);
    }
    k = pyx::DeploymentKeys::resolve(nullptr, pyx::KeySet::ChipUpdater, builtIn, source, problem);
    EXPECT_EQ(source, "built in");
    EXPECT_TRUE(problem.empty());
    EXPECT_EQ(k.chipAccessCode, builtIn.chipAccessCode);
    EXPECT_EQ(k.idCode1, pyx::DeploymentKeys{}.idCode1);
}

} // namespace
