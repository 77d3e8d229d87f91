// The check of a firmware pair against its signed manifest: which pairs pass, and that every other
// one is refused with a reason that names what failed. Runs in the Windows stage too.
#include "signer/PairSigner.h"
#include "signing/Base64.h"
#include "signing/SignedPair.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace pyx::signing;
using pyx::signer::ManifestOf;
using pyx::signer::PairSigner;

// Signatures minisign 0.11 wrote with the demo key (resources/demo-signing.key) for the text
// below, with the trusted comment "fixed comment": prehashed (its default) and legacy (-l).
const char kDemoPublicLine[] = "RWSphqLC1fzefHLVW3JO4N8zLY9JXs3jwnwT/o9AYjncA4P0M4R1NcAM";
const char kDemoKeyId[] = "7CDEFCD5C2A286A9"; // as minisign shows it
const char kMinisignMessage[] = "format: pyx-firmware-pair 1\n";
const char kMinisignHashed[] =
    "untrusted comment: signature from minisign secret key\n"
    "RUSphqLC1fzefD5iDIBk2q82DbuyjaEZ3hd0DHmmnVZ1uI4WFK9wXZYbMa8AeT8qh6Rg0m723Op+LZzJMWgZ1s2vRk2XXI/9YAc=\n"
    "trusted comment: fixed comment\n"
    "yfPy/2carj32jtnnGUvgfSNH3h5JPgKYWFrAZRpWvOMaXnqNdw/G7+3vAJSktIsNBFSsxqX425NYvkZ0W/XVCg==\n";
const char kMinisignLegacy[] =
    "untrusted comment: signature from minisign secret key\n"
    "RWSphqLC1fzefDIpud//gXtqpM8zUo0qAadKB2+i+LxSqLwQdk09x+pniv7RJa8+HuHldPMrLGkpxMZ/T1xbAZPAUKSynKzFBwU=\n"
    "trusted comment: fixed comment\n"
    "TZQKyxsoxz9AdAMct4T1p4l1sJ7fuqwiV5JEgrQ4jtNH63SGVQq+6lQbOn6JkCsdLb9FEKKHYw/HJBHuRp6SAw==\n";

TrustedKeys keysFrom(const std::string& text) {
    TrustedKeys k;
    std::string error;
    EXPECT_TRUE(ParseTrustedKeys(text, k, error)) << error;
    return k;
}

TEST(Minisign, SignaturesMinisignWroteVerifyAndAnyChangeIsRefused) {
    const TrustedKeys demo = keysFrom(std::string(kDemoPublicLine) + "\n");
    ASSERT_EQ(demo.keys.size(), 1u);
    EXPECT_EQ(KeyIdText(demo.keys[0].id), kDemoKeyId);
    for (const char* sig : {kMinisignHashed, kMinisignLegacy}) {
        std::string keyId, error;
        EXPECT_TRUE(VerifySignature(kMinisignMessage, sig, demo, keyId, error)) << error;
        EXPECT_EQ(keyId, kDemoKeyId);
        EXPECT_FALSE(VerifySignature("format: pyx-firmware-pair 2\n", sig, demo, keyId, error));
        std::string edited = sig;
        edited.replace(edited.find("fixed comment"), 5, "fixes");
        EXPECT_FALSE(VerifySignature(kMinisignMessage, edited, demo, keyId, error));
        EXPECT_NE(error.find("trusted comment"), std::string::npos) << error;
    }
}

TEST(Minisign, KeysFileTakesCommentsAndRevokeLinesAndNamesABadLine) {
    const std::string line = kDemoPublicLine;
    const TrustedKeys k = keysFrom("# the maker's keys\n\n  " + line + "  # demo\r\nrevoke " +
                                   std::string(kDemoKeyId) + "\nrevoke 0011223344556677\n");
    ASSERT_EQ(k.keys.size(), 1u);
    EXPECT_TRUE(k.isRevoked(k.keys[0].id));
    EXPECT_EQ(k.revoked.size(), 2u);

    struct Bad {
        std::string text, error;
    } bad[] = {
        {line + "\nrevoke 12345\n", "line 2: \"revoke\" takes a key id"},
        {"# nothing\n", "no public key"},
        {line + "\n" + line + "\n", "line 2: key " + std::string(kDemoKeyId) + " is listed twice"},
        {"untrusted comment: minisign public key\n" + line, "line 1: not a minisign public key"},
        {line.substr(0, 40) + "\n", "line 1: not a minisign"},
    };
    for (const Bad& b : bad) {
        TrustedKeys out;
        std::string error;
        EXPECT_FALSE(ParseTrustedKeys(b.text, out, error)) << b.text;
        EXPECT_EQ(error.rfind(b.error, 0), 0u) << error;
    }
}

TEST(Base64, StrictTextsOnly) {
    const std::string s = "any carnal pleas";
    const std::string text = Base64Encode(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
    EXPECT_EQ(text, "YW55IGNhcm5hbCBwbGVhcw==");
    const auto back = Base64Decode(text);
    ASSERT_TRUE(back);
    EXPECT_EQ(std::string(back->begin(), back->end()), s);
    for (const char* bad : {"YW55IGNhcm5hbCBwbGVhcw=", "YW55=GNh", "YW55IGNhcm5hbCBwbGVhcx==", "YW5 "})
        EXPECT_FALSE(Base64Decode(bad)) << bad;
}

// Two released pairs, the maker's key and a key nobody trusts.
struct Releases {
    PairSigner maker, later, stranger;
    std::string controlA = "S0 control firmware A\nS3 ...\n", chipA = ":10 chip firmware A\n";
    std::string controlB = "S0 control firmware B\nS3 ...\n", chipB = ":10 chip firmware B\n";
    std::string manifestA = ManifestOf(controlA, chipA, "V2.40R101", "V2.40C101");
    std::string manifestB = ManifestOf(controlB, chipB, "V2.41R101", "V2.41C101");
    std::string makerKeys = maker.publicKeyLine() + "\n";
};

PairCheck check(const std::string& manifest, const std::string& signature,
                const std::string& keys, const std::string& control, const std::string& chip) {
    const TrustedKeys trusted = keysFrom(keys);
    return CheckSignedPair({manifest, signature, &trusted, control, chip});
}

std::string flipped(std::string s, std::size_t at) {
    s[at] = char(s[at] ^ 1);
    return s;
}

TEST(SignedPair, EachWayOfNotBeingTheMakersPairIsRefusedWithItsReason) {
    Releases r;
    const std::string sigA = r.maker.sign(r.manifestA);
    const std::string sigB = r.maker.sign(r.manifestB);
    struct Case {
        const char* what;
        std::string manifest, signature, keys, control, chip, reason;
    } cases[] = {
        {"one byte of the control firmware changed", r.manifestA, sigA, r.makerKeys,
         flipped(r.controlA, 5), r.chipA, "the control firmware is not the control.mot"},
        {"one byte of the chip firmware changed", r.manifestA, sigA, r.makerKeys, r.controlA,
         flipped(r.chipA, 3), "the chip firmware is not the chip.hex"},
        {"the manifest of another pair", r.manifestB, sigB, r.makerKeys, r.controlA, r.chipA,
         "the control firmware is not"},
        {"the control firmware of one pair with the chip firmware of another", r.manifestA, sigA,
         r.makerKeys, r.controlA, r.chipB, "the chip firmware is not"},
        {"signed by a key that is not trusted", r.manifestA, r.stranger.sign(r.manifestA),
         r.makerKeys, r.controlA, r.chipA, "manifest signature: signed by key " +
                                               r.stranger.idText() + ", which is not a trusted key"},
        {"signed by a revoked key", r.manifestA, sigA,
         r.makerKeys + r.later.publicKeyLine() + "\nrevoke " + r.maker.idText() + "\n", r.controlA,
         r.chipA, "manifest signature: signed by key " + r.maker.idText() + ", which is revoked"},
        {"no signature", r.manifestA, "", r.makerKeys, r.controlA, r.chipA,
         "the manifest has no signature"},
        {"a truncated signature", r.manifestA, sigA.substr(0, sigA.size() / 2), r.makerKeys,
         r.controlA, r.chipA, "manifest signature: not a minisign signature"},
        {"the manifest edited after signing", flipped(r.manifestA, r.manifestA.size() - 3), sigA,
         r.makerKeys, r.controlA, r.chipA, "manifest signature: the signature by key"},
        {"a manifest that is not one, signed", "rom_version: V9\n", r.maker.sign("rom_version: V9\n"),
         r.makerKeys, r.controlA, r.chipA, "manifest: no format line"},
    };
    for (const Case& c : cases) {
        const PairCheck p = check(c.manifest, c.signature, c.keys, c.control, c.chip);
        EXPECT_FALSE(p.ok) << c.what;
        EXPECT_EQ(p.reason.rfind(c.reason, 0), 0u) << c.what << ": " << p.reason;
    }
}

TEST(SignedPair, TheMakersPairPassesAlsoAfterAKeyChangeAndAsALegacySignature) {
    Releases r;
    const std::string bothKeys = r.makerKeys + r.later.publicKeyLine() + "\n";
    struct Case {
        const char* what;
        std::string signature, keys;
        const PairSigner& by;
    } cases[] = {
        {"signed by the one trusted key", r.maker.sign(r.manifestA), r.makerKeys, r.maker},
        {"signed by the new key of two", r.later.sign(r.manifestA), bothKeys, r.later},
        {"signed by the old key of two", r.maker.sign(r.manifestA), bothKeys, r.maker},
        {"a legacy signature", r.maker.sign(r.manifestA, false), r.makerKeys, r.maker},
    };
    for (const Case& c : cases) {
        const PairCheck p = check(r.manifestA, c.signature, c.keys, r.controlA, r.chipA);
        EXPECT_TRUE(p.ok) << c.what << ": " << p.reason;
        EXPECT_EQ(p.keyId, c.by.idText()) << c.what;
        EXPECT_EQ(p.manifestSha256, Sha256Hex(r.manifestA));
        EXPECT_EQ(p.manifest.romVersion, "V2.40R101");
    }
    // A dropped control firmware comes without the chip firmware of its pair.
    const TrustedKeys trusted = keysFrom(r.makerKeys);
    const std::string sig = r.maker.sign(r.manifestA);
    EXPECT_TRUE(CheckSignedPair({r.manifestA, sig, &trusted, r.controlA, std::nullopt}).ok);
}

TEST(PairManifest, TheSamePairGivesTheSameBytesAndReadsBack) {
    Releases r;
    EXPECT_EQ(ManifestOf(r.controlA, r.chipA, "V2.40R101", "V2.40C101"), r.manifestA);
    PairManifest m;
    std::string error;
    ASSERT_TRUE(ParseManifest(r.manifestA, m, error)) << error;
    EXPECT_EQ(m.control.size, r.controlA.size());
    EXPECT_EQ(m.chip.sha256, Sha256Hex(r.chipA));
    EXPECT_EQ(WriteManifest(m), r.manifestA);
    // SHA-256 of "abc", as FIPS 180-2 gives it.
    EXPECT_EQ(Sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    for (const std::string& bad : {r.manifestA + r.manifestA, r.manifestA + "extra: 1\n",
                                   std::string("format: pyx-firmware-pair 1")}) {
        EXPECT_FALSE(ParseManifest(bad, m, error));
    }
}

} // namespace
