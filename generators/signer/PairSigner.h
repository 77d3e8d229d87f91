// A signer of firmware pairs in minisign's format with a key made when it is constructed, for the
// virtual world and the tests: they need pairs signed by a trusted key, by an untrusted one and by
// a revoked one, with no secret key on disk. Real pairs are signed with minisign itself.
#pragma once

#include "signing/Minisign.h"
#include "signing/PairManifest.h"

#include <string>
#include <string_view>

namespace pyx::signer {

class PairSigner {
public:
    PairSigner();  // an Ed25519 key and key id of its own (the n-th signer of the process)
    ~PairSigner();
    PairSigner(const PairSigner&) = delete;
    PairSigner& operator=(const PairSigner&) = delete;

    const signing::KeyId& id() const { return id_; }
    std::string idText() const { return signing::KeyIdText(id_); }
    // The base64 line of its .pub file, as a keys file lists it.
    std::string publicKeyLine() const;

    // A signature file of message, prehashed ("ED", minisign's default) or not ("Ed").
    std::string sign(std::string_view message, bool prehashed = true,
                     const std::string& trustedComment = "signed for a test") const;

private:
    signing::Ed25519Signature rawSign(std::string_view message) const;
    void* secret_ = nullptr; // the library's secret key expression
    signing::KeyId id_{};
    signing::Ed25519PublicKey public_{};
};

// The manifest of a pair of texts (versions and CRCs as given).
std::string ManifestOf(std::string_view control, std::string_view chip,
                       const std::string& romVersion = {}, const std::string& chipVersion = {});

} // namespace pyx::signer
