// The commands of pyx-fwtool, writing to the given streams and returning the exit code.
#pragma once

#include <ostream>
#include <string>

namespace pyx::fwtool {

// info FILE: loads a .mot or .hex file as the programs would (RX231, 256 KiB) and prints one
// "key: value" a line; an Intel HEX file whose data lie in 0000h-FFFFh is described as a chip
// image instead. A file that does not load gives exit code 1 and the reason on err.
int info(const std::string& path, std::ostream& out, std::ostream& err);

// check CONTROL.mot CHIP.hex: checks the pair as a build that carries them does (FirmwareCheck.h);
// prints what carriedText() gives, or the fault with its file and place on err and exit code 1.
int check(const std::string& controlPath, const std::string& chipPath, std::ostream& out,
          std::ostream& err);

// The signed manifest a build carries with the pair: the manifest file (its signature beside it,
// MANIFEST.minisig) and the trusted keys file.
struct SignedBy {
    std::string manifestPath;
    std::string keysPath;
    // A minisign .pub file whose key KEYS must not hold (a release build names the demo key's).
    std::string refusedKeyPath;
};

// carry CONTROL.mot CHIP.hex DIR [--manifest MANIFEST --keys KEYS [--refuse-key PUB]]: the check, then
// DIR/control.mot, DIR/chip.hex (the files as they are) and DIR/carried.txt (what carriedText()
// gives); one line per firmware on out with its version and CRC. With a manifest, the pair must
// also be the one it names, signed by a trusted key that is not revoked; DIR then also gets
// pair.manifest, pair.manifest.minisig and trusted.keys, and carried.txt the manifest's SHA-256
// and the signing key's id. A file already the same is not touched.
int carry(const std::string& controlPath, const std::string& chipPath, const std::string& dir,
          const SignedBy* signedBy, std::ostream& out, std::ostream& err);

// manifest CONTROL.mot CHIP.hex [OUT]: the check, then the pair's manifest (PairManifest.h) to
// OUT, or to out without it.
int manifest(const std::string& controlPath, const std::string& chipPath, const std::string& outPath,
             std::ostream& out, std::ostream& err);

// verify CONTROL.mot CHIP.hex MANIFEST KEYS: whether the pair is the one the manifest names and
// the manifest's signature (MANIFEST.minisig) comes from a trusted key that is not revoked.
int verify(const std::string& controlPath, const std::string& chipPath, const SignedBy& signedBy,
           std::ostream& out, std::ostream& err);

// payloads DIR: writes control.mot, chip.hex, control-old.mot and chip-old.hex.
int payloads(const std::string& dir, std::ostream& out, std::ostream& err);

} // namespace pyx::fwtool
