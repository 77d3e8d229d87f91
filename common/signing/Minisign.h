// minisign's public keys and signature files, read as minisign writes them, and the trusted keys
// of a build: one public key a line (the base64 line of a minisign .pub file), "revoke KEYID" to
// withdraw a key, "#" to the end of a line a comment.
//
// A public key is "Ed", its 8-byte key id and the 32-byte Ed25519 key. A signature file has four
// lines: "untrusted comment: ...", the base64 of "Ed" or "ED", the key id and the 64-byte
// signature of the file ("ED": of its BLAKE2b-512 digest), "trusted comment: ...", and the base64
// of the signature of those 64 bytes followed by the trusted comment's text.
#pragma once

#include "CryptoLibrary.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pyx::signing {

using KeyId = std::array<std::uint8_t, 8>;

// The 16 upper-case hexadecimal digits minisign shows for a key id.
std::string KeyIdText(const KeyId& id);

struct PublicKey {
    KeyId id{};
    Ed25519PublicKey key{};
};

// The base64 line of a .pub file; false with the reason in error.
bool ParsePublicKeyLine(std::string_view line, PublicKey& key, std::string& error);

struct TrustedKeys {
    std::vector<PublicKey> keys;
    std::vector<KeyId> revoked;
    bool isRevoked(const KeyId& id) const;
    const PublicKey* find(const KeyId& id) const;
};

// Largest keys file read.
constexpr std::size_t kMaxKeysFileBytes = 64 * 1024;

// A keys file; false with the line and what is wrong with it in error. A file without a single
// key is refused too: it would trust nothing.
bool ParseTrustedKeys(std::string_view text, TrustedKeys& keys, std::string& error);

struct Signature {
    bool prehashed = false; // "ED": the signature is of the file's BLAKE2b-512 digest
    KeyId id{};
    Ed25519Signature signature{};
    std::string trustedComment;
    Ed25519Signature commentSignature{};
};

// Largest signature file read.
constexpr std::size_t kMaxSignatureBytes = 16 * 1024;

bool ParseSignature(std::string_view text, Signature& signature, std::string& error);

// Verifies a signature file's text for message against the trusted keys: the key must be
// trusted and not revoked, and both the file's signature and the trusted comment's must hold.
// keyId gets the signing key's id text whenever the file names one.
bool VerifySignature(std::string_view message, std::string_view signatureText,
                     const TrustedKeys& trusted, std::string& keyId, std::string& error);

} // namespace pyx::signing
