// The check before anything on the R/W is touched: a run whose firmware is not the pair its
// signed manifest names ends refused, with the R/W's flash and chip as they were and the R/W never
// asked to leave its application; the maker's pair, a pair signed by a new trusted key and a
// dropped file with its own signed manifest are written. And the rule for dropped files.
#include "ShellFixture.h"

#include "image/GeneratedFirmware.h"

#include <QFile>

namespace {

using namespace pyx::test::shell;
using pyx::signer::ManifestOf;
using pyx::signer::PairSigner;
using pyx::updater::Payloads;
using pyx::updater::Verdict;
namespace pl = pyx::payload;

std::string generated(const char* name) {
    return std::string(pyx::firmware::generatedFirmware(name));
}

std::string flipped(std::string s, std::size_t at) {
    s[at] = char(s[at] ^ 1);
    return s;
}

// The pair the updater carries, signed by signer, with keys as the trusted keys.
Payloads carrying(const std::string& control, const std::string& chip, const std::string& manifest,
                  const std::string& signature, const std::string& keys) {
    Payloads p;
    p.chipUpdater = "chip updater program";
    p.controlImage = control;
    p.signing.manifest = manifest;
    p.signing.signature = signature;
    p.signing.trustedKeys = keys;
    p.signing.chipImage = chip;
    return p;
}

struct Device {
    std::vector<std::uint8_t> flash, chip;
    bool operator==(const Device& o) const { return flash == o.flash && chip == o.chip; }
};
Device device(const ShellRig& r) { return {r.rw.flash(), r.rw.chipMemory()}; }

struct Keys {
    PairSigner maker, later, stranger;
    std::string control = generated("control.mot"), chip = generated("chip.hex");
    std::string manifest = ManifestOf(control, chip, pl::kNewRomVersion, pl::kNewChipVersion);
    std::string oldManifest = ManifestOf(generated("control-old.mot"), generated("chip-old.hex"));
    std::string makerKeys = maker.publicKeyLine() + "\n";
};

TEST(SignedRun, FirmwareThatIsNotTheSignedPairIsRefusedBeforeTheRWIsTouched) {
    Keys k;
    const std::string sig = k.maker.sign(k.manifest);
    struct Case {
        const char* what;
        Payloads payloads;
        const char* reason;
        bool rewrite = false;
    } cases[] = {
        {"one byte of the control firmware changed",
         carrying(flipped(k.control, 1000), k.chip, k.manifest, sig, k.makerKeys),
         "the control firmware is not"},
        {"one byte of the chip firmware changed",
         carrying(k.control, flipped(k.chip, 1000), k.manifest, sig, k.makerKeys),
         "the chip firmware is not"},
        {"the manifest of another pair",
         carrying(k.control, k.chip, k.oldManifest, k.maker.sign(k.oldManifest), k.makerKeys),
         "the control firmware is not"},
        {"this control firmware with the chip firmware of the older pair",
         carrying(k.control, generated("chip-old.hex"), k.manifest, sig, k.makerKeys),
         "the chip firmware is not"},
        {"signed by an untrusted key",
         carrying(k.control, k.chip, k.manifest, k.stranger.sign(k.manifest), k.makerKeys),
         "manifest signature: signed by key"},
        {"signed by a revoked key",
         carrying(k.control, k.chip, k.manifest, sig,
                  k.makerKeys + k.later.publicKeyLine() + "\nrevoke " + k.maker.idText() + "\n"),
         "manifest signature: signed by key"},
        {"no signature", carrying(k.control, k.chip, k.manifest, "", k.makerKeys),
         "the manifest has no signature"},
        {"a truncated signature",
         carrying(k.control, k.chip, k.manifest, sig.substr(0, 120), k.makerKeys),
         "manifest signature: not a minisign signature"},
        {"the manifest edited after signing",
         carrying(k.control, k.chip, flipped(k.manifest, 40), sig, k.makerKeys),
         "manifest signature: the signature by key"},
        {"no trusted key carried", carrying(k.control, k.chip, k.manifest, sig, ""),
         "trusted keys: no public key"},
        {"rewrite mode, the control firmware changed",
         carrying(flipped(k.control, 1000), k.chip, k.manifest, sig, k.makerKeys),
         "the control firmware is not", true},
    };
    for (Case& c : cases) {
        ShellRig r(ShellRig::config({}, c.rewrite), c.rewrite ? std::vector<std::string>{"-boot"}
                                                              : std::vector<std::string>{});
        r.useCore(std::move(c.payloads));
        ASSERT_TRUE(r.core->FormShow()) << c.what;
        const Device before = device(r);
        r.core->TB_WriteClick();
        EXPECT_EQ(r.core->LastVerdict(), Verdict::Refused) << c.what;
        EXPECT_EQ(r.core->RefusalReason().rfind(c.reason, 0), 0u)
            << c.what << ": " << r.core->RefusalReason();
        EXPECT_TRUE(r.logged(pyx::updater::kSignedCheckNgText + r.core->RefusalReason()))
            << c.what;
        EXPECT_TRUE(r.logged(pyx::updater::kNothingWrittenText)) << c.what;
        EXPECT_FALSE(r.logged("書込設定   : OK") || r.logged("書込設定   : NG")) << c.what;
        EXPECT_TRUE(device(r) == before) << c.what;
        EXPECT_EQ(r.rw.inBootMode(), c.rewrite) << c.what; // never asked into boot mode
        EXPECT_TRUE(r.runner.calls.empty()) << c.what;
        EXPECT_FALSE(r.window.has("open")) << c.what; // no progress dialog either
    }
}

TEST(SignedRun, TheMakersPairIsWrittenAlsoWhenSignedByTheNewOfTwoTrustedKeys) {
    Keys k;
    const std::string bothKeys = k.makerKeys + k.later.publicKeyLine() + "\n";
    struct Case {
        const char* what;
        std::string signature, keys;
    } cases[] = {
        {"the carried pair, signed by the one trusted key", k.maker.sign(k.manifest), k.makerKeys},
        {"after a key change: signed by the new key, both trusted", k.later.sign(k.manifest),
         bothKeys},
    };
    for (const Case& c : cases) {
        ShellRig r;
        r.useCore(carrying(k.control, k.chip, k.manifest, c.signature, c.keys));
        ASSERT_TRUE(r.core->FormShow());
        r.core->TB_WriteClick();
        EXPECT_EQ(r.core->LastVerdict(), Verdict::Ok) << c.what;
        EXPECT_EQ(r.rw.romVersion(), pl::kNewRomVersion) << c.what;
    }
}

// A dropped file: taken with its own signed manifest beside it; without one refused when the build
// requires signed files, else taken with a warning; with one that does not vouch for it, refused
// either way. A refused file leaves the image that was loaded.
TEST(SignedRun, DroppedFilesFollowTheRule) {
    const std::string droppedRom = "V2.40R177";
    const std::string dropped = pl::controlFirmwareMot(droppedRom);
    struct Case {
        const char* what;
        bool requireSigned;
        enum { None, Own, Stranger } manifest;
        bool taken;
        const char* line;
    } cases[] = {
        {"its own signed manifest", true, Case::Own, true, "OK: Read ROM Data"},
        {"no manifest, signed files required", true, Case::None, false,
         pyx::updater::kUnsignedRefusedText},
        {"no manifest, not required", false, Case::None, true,
         pyx::updater::kUnsignedWarningText},
        {"a manifest signed by an untrusted key", false, Case::Stranger, false,
         pyx::updater::kSignedCheckNgText},
    };
    for (const Case& c : cases) {
        ShellRig r;
        r.setup.requireSigned = c.requireSigned;
        r.useCore(carrying(generated("control.mot"), generated("chip.hex"),
                           ManifestOf(generated("control.mot"), generated("chip.hex")),
                           pyx::swarm::worldSigner().sign(
                               ManifestOf(generated("control.mot"), generated("chip.hex"))),
                           pyx::swarm::worldSigner().publicKeyLine()));
        const QString path = r.root.path() + "/dropped.MOT";
        auto write = [](const QString& p, const std::string& text) {
            QFile f(p);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(text.data(), qint64(text.size()));
        };
        write(path, dropped);
        const std::string manifest = ManifestOf(dropped, "");
        PairSigner stranger;
        if (c.manifest != Case::None) {
            write(path + ".manifest", manifest);
            write(path + ".manifest.minisig", c.manifest == Case::Own
                                                  ? pyx::swarm::worldSigner().sign(manifest)
                                                  : stranger.sign(manifest));
        }
        ASSERT_TRUE(r.core->FormShow());
        const std::uint16_t crcBefore = r.core->engine().image().ImageCRC();
        r.core->DropFiles({path.toStdString()});
        bool seen = false;
        for (const std::string& l : r.memo.history())
            seen = seen || l.rfind(c.line, 0) == 0;
        EXPECT_TRUE(seen) << c.what;
        EXPECT_EQ(r.core->engine().image().ImageCRC() != crcBefore, c.taken) << c.what;
        r.core->TB_WriteClick();
        EXPECT_EQ(r.core->LastVerdict(), Verdict::Ok) << c.what;
        EXPECT_EQ(r.rw.romVersion(), c.taken ? droppedRom : std::string(pl::kNewRomVersion))
            << c.what;
    }
}

} // namespace
