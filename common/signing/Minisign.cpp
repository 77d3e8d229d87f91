#include "Minisign.h"

#include "Base64.h"

#include <algorithm>
#include <cstring>

namespace pyx::signing {

namespace {

constexpr std::string_view kUntrusted = "untrusted comment: ";
constexpr std::string_view kTrusted = "trusted comment: ";

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

std::vector<std::string_view> lines(std::string_view text) {
    std::vector<std::string_view> out;
    while (!text.empty()) {
        const auto lf = text.find('\n');
        std::string_view line = text.substr(0, lf);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        out.push_back(line);
        if (lf == std::string_view::npos) break;
        text.remove_prefix(lf + 1);
    }
    return out;
}

bool parseKeyIdText(std::string_view text, KeyId& id) {
    if (text.size() != 16) return false;
    for (std::size_t i = 0; i < 8; ++i) {
        int byte = 0;
        for (std::size_t k = 0; k < 2; ++k) {
            const char c = text[i * 2 + k];
            int d;
            if (c >= '0' && c <= '9') d = c - '0';
            else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
            else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
            else return false;
            byte = byte * 16 + d;
        }
        id[7 - i] = std::uint8_t(byte); // shown as a little-endian number
    }
    return true;
}

std::string lineText(std::size_t index) { return "line " + std::to_string(index + 1) + ": "; }

} // namespace

std::string KeyIdText(const KeyId& id) {
    static const char digits[] = "0123456789ABCDEF";
    std::string s;
    for (std::size_t i = 0; i < 8; ++i) {
        const std::uint8_t b = id[7 - i];
        s += digits[b >> 4];
        s += digits[b & 15];
    }
    return s;
}

bool ParsePublicKeyLine(std::string_view line, PublicKey& key, std::string& error) {
    const auto bytes = Base64Decode(trimmed(line));
    if (!bytes) {
        error = "not a minisign public key (not base64)";
        return false;
    }
    if (bytes->size() != 42 || (*bytes)[0] != 'E' || (*bytes)[1] != 'd') {
        error = "not a minisign Ed25519 public key";
        return false;
    }
    std::copy_n(bytes->begin() + 2, 8, key.id.begin());
    std::copy_n(bytes->begin() + 10, 32, key.key.begin());
    return true;
}

bool TrustedKeys::isRevoked(const KeyId& id) const {
    return std::find(revoked.begin(), revoked.end(), id) != revoked.end();
}

const PublicKey* TrustedKeys::find(const KeyId& id) const {
    for (const PublicKey& k : keys)
        if (k.id == id) return &k;
    return nullptr;
}

bool ParseTrustedKeys(std::string_view text, TrustedKeys& keys, std::string& error) {
    keys = {};
    const auto all = lines(text);
    for (std::size_t i = 0; i < all.size(); ++i) {
        std::string_view line = all[i];
        line = trimmed(line.substr(0, line.find('#')));
        if (line.empty()) continue;
        if (line.substr(0, 7) == "revoke " || line.substr(0, 7) == "revoke\t") {
            KeyId id;
            if (!parseKeyIdText(trimmed(line.substr(7)), id)) {
                error = lineText(i) + "\"revoke\" takes a key id of 16 hexadecimal digits";
                return false;
            }
            keys.revoked.push_back(id);
            continue;
        }
        PublicKey key;
        std::string why;
        if (!ParsePublicKeyLine(line, key, why)) {
            error = lineText(i) + why;
            return false;
        }
        if (keys.find(key.id)) {
            error = lineText(i) + "key " + KeyIdText(key.id) + " is listed twice";
            return false;
        }
        keys.keys.push_back(key);
    }
    if (keys.keys.empty()) {
        error = "no public key: a keys file without one trusts nothing";
        return false;
    }
    return true;
}

bool ParseSignature(std::string_view text, Signature& signature, std::string& error) {
    auto all = lines(text);
    while (!all.empty() && all.back().empty()) all.pop_back();
    if (all.size() != 4) {
        error = "not a minisign signature (it has " + std::to_string(all.size()) +
                " lines, a signature has 4)";
        return false;
    }
    if (all[0].substr(0, kUntrusted.size()) != kUntrusted) {
        error = "not a minisign signature (no untrusted comment line)";
        return false;
    }
    const auto sig = Base64Decode(trimmed(all[1]));
    if (!sig || sig->size() != 74 || (*sig)[0] != 'E' ||
        ((*sig)[1] != 'd' && (*sig)[1] != 'D')) {
        error = "not a minisign signature (its second line is no Ed25519 signature)";
        return false;
    }
    if (all[2].substr(0, kTrusted.size()) != kTrusted) {
        error = "not a minisign signature (no trusted comment line)";
        return false;
    }
    const auto global = Base64Decode(trimmed(all[3]));
    if (!global || global->size() != 64) {
        error = "not a minisign signature (its last line is no signature of the trusted comment)";
        return false;
    }
    signature.prehashed = (*sig)[1] == 'D';
    std::copy_n(sig->begin() + 2, 8, signature.id.begin());
    std::copy_n(sig->begin() + 10, 64, signature.signature.begin());
    signature.trustedComment = std::string(all[2].substr(kTrusted.size()));
    std::copy_n(global->begin(), 64, signature.commentSignature.begin());
    return true;
}

bool VerifySignature(std::string_view message, std::string_view signatureText,
                     const TrustedKeys& trusted, std::string& keyId, std::string& error) {
    keyId.clear();
    Signature sig;
    if (!ParseSignature(signatureText, sig, error)) return false;
    keyId = KeyIdText(sig.id);
    if (trusted.isRevoked(sig.id)) {
        error = "signed by key " + keyId + ", which is revoked";
        return false;
    }
    const PublicKey* key = trusted.find(sig.id);
    if (!key) {
        error = "signed by key " + keyId + ", which is not a trusted key";
        return false;
    }
    bool ok;
    if (sig.prehashed) {
        const Blake2b512Digest d = Blake2b512(message);
        ok = Ed25519Verify(key->key,
                           std::string_view(reinterpret_cast<const char*>(d.data()), d.size()),
                           sig.signature);
    } else {
        ok = Ed25519Verify(key->key, message, sig.signature);
    }
    if (!ok) {
        error = "the signature by key " + keyId + " does not match (the file changed after it "
                "was signed, or the signature is damaged)";
        return false;
    }
    std::string covered(reinterpret_cast<const char*>(sig.signature.data()), sig.signature.size());
    covered += sig.trustedComment;
    if (!Ed25519Verify(key->key, covered, sig.commentSignature)) {
        error = "the trusted comment of the signature by key " + keyId + " does not match";
        return false;
    }
    return true;
}

} // namespace pyx::signing
