#include "SignedImage.h"

namespace pyx::updater {

signing::PairCheck CheckImage(const ImageSource& image, const CarriedSigning& carried,
                              bool requireSigned) {
    signing::TrustedKeys trusted;
    std::string why;
    if (!signing::ParseTrustedKeys(carried.trustedKeys, trusted, why)) {
        signing::PairCheck r;
        r.reason = "trusted keys: " + why;
        return r;
    }
    const bool dropped = !image.path.empty();
    if (dropped && !image.hasManifest) {
        signing::PairCheck r;
        r.ok = !requireSigned;
        r.reason = "no " + ManifestPathFor(image.path) + " beside " + image.path;
        return r;
    }
    signing::PairToCheck pair;
    pair.trusted = &trusted;
    pair.control = image.text;
    if (dropped) {
        pair.manifest = image.manifest;
        pair.signature = image.signature;
    } else {
        pair.manifest = carried.manifest;
        pair.signature = carried.signature;
        pair.chip = carried.chipImage;
    }
    return signing::CheckSignedPair(pair);
}

std::string ManifestPathFor(const std::string& imagePath) {
    return imagePath + ".manifest";
}

} // namespace pyx::updater
