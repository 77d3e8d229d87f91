// The maker's way with pyx-fwtool and minisign itself: the manifest of a pair, signed with
// minisign -S, verified by pyx-fwtool verify and carried by pyx-fwtool carry; a pair that is not
// the signed one, a key that is revoked and the demo key in a release build stop both and say why.
#include "ToolRunner.h"

#include "payloadgen/Payloads.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <cstdio>
#include <functional>
#include <map>

namespace {

using pyx::test::image::q;
using pyx::test::image::readFile;
using pyx::test::image::runTool;
using pyx::test::image::ToolResult;
using pyx::test::image::writeFile;
namespace pl = pyx::payload;

class SignedFiles : public ::testing::Test {
protected:
    void SetUp() override {
        writeFile(path("control.mot"), pl::controlFirmwareMot(pl::kNewRomVersion));
        writeFile(path("chip.hex"), pl::chipFirmwareHex(pl::kNewChipVersion));
        const ToolResult m = fwtool({"manifest", path("control.mot"), path("chip.hex"),
                                     path("pair.manifest")});
        ASSERT_EQ(m.exitCode, 0) << m.err;
        for (const char* key : {"maker", "later"}) {
            const ToolResult g =
                minisign({"-G", "-f", "-W", "-p", path(key) + ".pub", "-s", path(key) + ".key"});
            ASSERT_EQ(g.exitCode, 0) << g.err;
            keyLine[key] = readFile(path(key + std::string(".pub"))).substr(
                readFile(path(key + std::string(".pub"))).find('\n') + 1);
        }
        sign("maker");
        writeFile(path("maker.keys"), "# the maker's key\n" + keyLine["maker"]);
    }
    std::string path(const std::string& name) const {
        return dir.path().toStdString() + "/" + name;
    }
    static QStringList list(const std::vector<std::string>& args) {
        QStringList a;
        for (const auto& s : args) a << q(s);
        return a;
    }
    ToolResult fwtool(const std::vector<std::string>& args) {
        return runTool(QStringLiteral(PYX_FWTOOL), list(args));
    }
    ToolResult minisign(const std::vector<std::string>& args) {
        return runTool(QStringLiteral(PYX_MINISIGN), list(args));
    }
    void sign(const std::string& key) {
        const ToolResult s = minisign({"-S", "-s", path(key + ".key"), "-m", path("pair.manifest")});
        ASSERT_EQ(s.exitCode, 0) << s.err;
    }
    ToolResult verify(const std::string& keys) {
        return fwtool({"verify", path("control.mot"), path("chip.hex"), path("pair.manifest"),
                       path(keys)});
    }
    QTemporaryDir dir;
    std::map<std::string, std::string> keyLine;
};

TEST_F(SignedFiles, ThePairMinisignSignedIsVerifiedAndCarriedWithItsKeyAndManifest) {
    const ToolResult v = verify("maker.keys");
    ASSERT_EQ(v.exitCode, 0) << v.err;
    const std::string manifest = readFile(path("pair.manifest"));
    EXPECT_NE(manifest.find(std::string("rom_version: ") + pl::kNewRomVersion + "\n"),
              std::string::npos) << manifest;
    // The same pair always gives the same manifest.
    const ToolResult again = fwtool({"manifest", path("control.mot"), path("chip.hex")});
    EXPECT_EQ(again.out, manifest);

    const ToolResult c = fwtool({"carry", path("control.mot"), path("chip.hex"), path("out"),
                                 "--manifest", path("pair.manifest"), "--keys",
                                 path("maker.keys")});
    ASSERT_EQ(c.exitCode, 0) << c.err;
    const std::string carried = readFile(path("out/carried.txt"));
    const std::string keyId = v.out.substr(v.out.find("key_id: "));
    EXPECT_NE(carried.find(keyId), std::string::npos) << carried << v.out;
    EXPECT_NE(carried.find("manifest_sha256: "), std::string::npos) << carried;
    EXPECT_EQ(readFile(path("out/pair.manifest")), manifest);
    EXPECT_EQ(readFile(path("out/pair.manifest.minisig")),
              readFile(path("pair.manifest.minisig")));
}

TEST_F(SignedFiles, WhatIsNotTheSignedPairStopsVerifyAndCarryAndSaysWhy) {
    const std::string control = readFile(path("control.mot"));
    struct Case {
        const char* what;
        std::function<void()> change;
        std::string keys;
        std::string says;
        std::vector<std::string> extra = {};
    } cases[] = {
        // (a byte more that every loader takes: a changed data byte would fail its record's
        // checksum before the manifest is looked at)
        {"one byte added to the chip firmware",
         [&] { writeFile(path("chip.hex"), readFile(path("chip.hex")) + "\n"); },
         "maker.keys", "the chip firmware is not the chip.hex the manifest names"},
        {"the manifest edited after signing",
         [&] {
             std::string m = readFile(path("pair.manifest"));
             m.replace(m.find("rom_version: V"), 14, "rom_version: W");
             writeFile(path("pair.manifest"), m);
         },
         "maker.keys", "manifest signature: the signature by key"},
        {"the maker's key revoked, the later one trusted", [] {},
         "revoked.keys", "manifest signature: signed by key"},
        {"signed by a key the keys file does not hold", [&] { sign("later"); }, "maker.keys",
         "which is not a trusted key"},
        {"no signature beside the manifest",
         [&] { std::remove(path("pair.manifest.minisig").c_str()); }, "maker.keys",
         "the manifest's signature"},
        {"a release build and the demo key among the trusted", [] {}, "with-demo.keys",
         "which this build refuses", {"--refuse-key", PYX_DEMO_PUB}},
    };
    for (const Case& c : cases) {
        SetUp();
        const std::string verified = verify("maker.keys").out;
        const std::string makerId = verified.substr(verified.find("key_id: ") + 8, 16);
        writeFile(path("revoked.keys"), keyLine["maker"] + keyLine["later"] + "revoke " + makerId +
                                            "\n");
        writeFile(path("with-demo.keys"), keyLine["maker"] + readFile(PYX_DEMO_KEYS));
        c.change();
        std::vector<std::string> carryArgs = {"carry", path("control.mot"), path("chip.hex"),
                                              path("out"), "--manifest", path("pair.manifest"),
                                              "--keys", path(c.keys)};
        carryArgs.insert(carryArgs.end(), c.extra.begin(), c.extra.end());
        const ToolResult carried = fwtool(carryArgs);
        EXPECT_EQ(carried.exitCode, 1) << c.what;
        EXPECT_NE(carried.err.find(c.says), std::string::npos) << c.what << ": " << carried.err;
        if (c.extra.empty()) {
            const ToolResult v = verify(c.keys);
            EXPECT_EQ(v.exitCode, 1) << c.what;
            EXPECT_NE(v.err.find(c.says), std::string::npos) << c.what << ": " << v.err;
        }
        EXPECT_TRUE(readFile(path("out/carried.txt")).empty()) << c.what << ": nothing carried";
        std::remove(path("out/carried.txt").c_str());
    }
}

} // namespace
