// Which control firmware the updater may write: the image it holds must be covered by a manifest
// signed by a trusted key that is not revoked. The carried image comes with the manifest of its
// pair (and the chip firmware the chip updater carries, checked with it); a dropped file with the
// manifest found beside it, FILE.manifest and FILE.manifest.minisig. A dropped file without one
// is refused when the build requires signed files, else taken as unsigned with a warning.
#pragma once

#include "signing/SignedPair.h"

#include <string>
#include <string_view>

namespace pyx::updater {

// What the build carries for the check (resources of the program).
struct CarriedSigning {
    std::string manifest, signature, trustedKeys;
    std::string chipImage; // the chip firmware the chip updater carries
};

// The image the engine holds and what vouches for it.
struct ImageSource {
    std::string path;   // empty: the carried image
    std::string text;   // the file's text, as the engine loaded it
    bool hasManifest = false;
    std::string manifest, signature; // a dropped file's, when found beside it
};

// The log lines of the check (the system's texts).
inline constexpr char kSignedCheckNgText[] = "NG: ファームの署名照合 : ";
inline constexpr char kNothingWrittenText[] =
    "書き込みを中止しました。R/Wには何も書き込んでいません。";
inline constexpr char kUnsignedWarningText[] = "警告: 署名のないファイルです : ";
inline constexpr char kUnsignedRefusedText[] = "NG: 署名のないファイルは書き込めません : ";

// The check of the image the engine holds, before anything on the R/W is touched. A dropped
// file without a manifest passes as unsigned (ok, an empty keyId) unless requireSigned.
signing::PairCheck CheckImage(const ImageSource& image, const CarriedSigning& carried,
                              bool requireSigned);

// The names of a dropped file's manifest and signature.
std::string ManifestPathFor(const std::string& imagePath);

} // namespace pyx::updater
