#include "SignedPair.h"

namespace pyx::signing {

PairCheck CheckSignedPair(const PairToCheck& pair) {
    PairCheck r;
    r.manifestSha256 = Sha256Hex(pair.manifest);
    if (!pair.trusted || pair.trusted->keys.empty()) {
        r.reason = "no trusted key: nothing can be checked";
        return r;
    }
    if (pair.signature.empty()) {
        r.reason = "the manifest has no signature";
        return r;
    }
    std::string why;
    if (!VerifySignature(pair.manifest, pair.signature, *pair.trusted, r.keyId, why)) {
        r.reason = "manifest signature: " + why;
        return r;
    }
    if (!ParseManifest(pair.manifest, r.manifest, why)) {
        r.reason = "manifest: " + why;
        return r;
    }
    if (pair.control && !Covers(r.manifest.control, *pair.control)) {
        r.reason = "the control firmware is not the " + r.manifest.control.name +
                   " the manifest names (its size or SHA-256 differs)";
        return r;
    }
    if (pair.chip && !Covers(r.manifest.chip, *pair.chip)) {
        r.reason = "the chip firmware is not the " + r.manifest.chip.name +
                   " the manifest names (its size or SHA-256 differs)";
        return r;
    }
    r.ok = true;
    return r;
}

} // namespace pyx::signing
