// A keys file, a pair manifest and a minisign signature (a dropped file's FILE.manifest and
// FILE.manifest.minisig come from anywhere), the three parts of the input separated by NUL
// bytes: each must parse or fail cleanly, and the check must end with a verdict and a reason.
#include "signing/SignedPair.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view in(reinterpret_cast<const char*>(data), size);
    std::string_view part[3];
    for (auto& p : part) {
        const auto nul = in.find('\0');
        p = in.substr(0, nul);
        in = nul == std::string_view::npos ? std::string_view() : in.substr(nul + 1);
    }
    using namespace pyx::signing;
    TrustedKeys keys;
    std::string error;
    const bool keysRead = ParseTrustedKeys(part[0], keys, error);
    if (!keysRead && error.empty()) __builtin_trap();
    PairManifest manifest;
    if (!ParseManifest(part[1], manifest, error) && error.empty()) __builtin_trap();
    Signature signature;
    if (!ParseSignature(part[2], signature, error) && error.empty()) __builtin_trap();
    const PairCheck check = CheckSignedPair({part[1], part[2], &keys, part[1], std::nullopt});
    if (!check.ok && check.reason.empty()) __builtin_trap();
    return 0;
}
