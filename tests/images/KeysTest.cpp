// The deployment keys file: the embedded file, malformed files, errors that never show a value,
// and the run-time override.
#include "ToolRunner.h"

#include "keys/DeploymentKeys.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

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

TEST(DeploymentKeys, EmbeddedFileIsTheConfiguredOne) {
    EXPECT_EQ(pyx::DeploymentKeys::embeddedText(), imagetest::readFile(PYX_KEYS_FILE));
    pyx::DeploymentKeys k;
    std::string error;
    EXPECT_TRUE(pyx::DeploymentKeys::parse(pyx::DeploymentKeys::embeddedText(), k, error)) << error;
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

TEST(DeploymentKeys, FileNamedAtRunTimeOverridesTheEmbeddedKeys) {
    QTemporaryDir dir;
    const std::string good = dir.path().toStdString() + "/good.keys";
    const std::string bad = dir.path().toStdString() + "/bad.keys";
    imagetest::writeFile(good, kGood);
    imagetest::writeFile(bad, "IdCode1 = SHORTSECRET\n");

    std::string source, problem;
    auto k = pyx::DeploymentKeys::resolve(good.c_str(), source, problem);
    EXPECT_EQ(source, good);
    EXPECT_TRUE(problem.empty());
    EXPECT_EQ(k.unlockSeed[0], 0xBEEF);

    pyx::DeploymentKeys embedded;
    std::string error;
    ASSERT_TRUE(pyx::DeploymentKeys::parse(pyx::DeploymentKeys::embeddedText(), embedded, error));
    for (const std::string& file : {bad, dir.path().toStdString() + "/missing.keys"}) {
        k = pyx::DeploymentKeys::resolve(file.c_str(), source, problem);
        EXPECT_EQ(source, "embedded");
        EXPECT_NE(problem.find(file), std::string::npos);
        EXPECT_EQ(problem.find("SHORTSECRET"), std::string::npos) << problem;
        EXPECT_EQ(k.idCode1, embedded.idCode1);
    }
    k = pyx::DeploymentKeys::resolve(nullptr, source, problem);
    EXPECT_EQ(source, "embedded");
    EXPECT_TRUE(problem.empty());
    EXPECT_EQ(k.chipAccessCode, embedded.chipAccessCode);
}

} // namespace
