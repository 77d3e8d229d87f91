// The check of firmware against its signed manifest, before a build carries it and before an
// update erases anything: the manifest's signature must come from a trusted key that is not
// revoked, and the files must be the ones the manifest names, byte for byte.
#pragma once

#include "Minisign.h"
#include "PairManifest.h"

#include <optional>
#include <string>
#include <string_view>

namespace pyx::signing {

struct PairCheck {
    bool ok = false;
    std::string reason;         // what failed, for people; empty when ok
    std::string keyId;          // the signing key's id, when the signature names one
    std::string manifestSha256; // of the manifest's bytes
    PairManifest manifest;      // as read, when it parsed
};

// What is checked: the manifest's text and its signature file's text against the trusted keys,
// and each file given against its entry (a file not given is not looked at: a dropped control
// firmware comes without the chip firmware of its pair).
struct PairToCheck {
    std::string_view manifest;
    std::string_view signature;
    const TrustedKeys* trusted = nullptr;
    std::optional<std::string_view> control;
    std::optional<std::string_view> chip;
};

PairCheck CheckSignedPair(const PairToCheck& pair);

} // namespace pyx::signing
