#include "PairSigner.h"

#include "signing/Base64.h"

#include <gcrypt.h>

#include <algorithm>
#include <stdexcept>
#include <vector>

namespace pyx::signer {

namespace {

std::vector<std::uint8_t> tokenBytes(gcry_sexp_t in, const char* name) {
    gcry_sexp_t t = gcry_sexp_find_token(in, name, 0);
    std::vector<std::uint8_t> out;
    if (!t) return out;
    std::size_t n = 0;
    const char* d = gcry_sexp_nth_data(t, 1, &n);
    if (d) out.assign(d, d + n);
    gcry_sexp_release(t);
    return out;
}

// A 32-byte field, as the library may give it shorter (leading zeros) or prefixed (40h).
void put32(const std::vector<std::uint8_t>& v, std::uint8_t* out) {
    std::vector<std::uint8_t> b = v;
    if (b.size() == 33 && b[0] == 0x40) b.erase(b.begin());
    if (b.size() > 32) throw std::runtime_error("unexpected Ed25519 field size");
    std::fill(out, out + 32, 0);
    std::copy(b.begin(), b.end(), out + (32 - b.size()));
}

} // namespace

PairSigner::PairSigner() {
    // Any use of the library checks its version first (the verifying side does as well).
    signing::Sha256("");
    gcry_sexp_t params = nullptr, key = nullptr;
    if (gcry_sexp_build(&params, nullptr, "(genkey (ecc (curve Ed25519) (flags eddsa)))") ||
        gcry_pk_genkey(&key, params))
        throw std::runtime_error("cannot make an Ed25519 key");
    gcry_sexp_release(params);
    gcry_sexp_t priv = gcry_sexp_find_token(key, "private-key", 0);
    put32(tokenBytes(priv, "q"), public_.data());
    secret_ = priv;
    gcry_sexp_release(key);
    gcry_create_nonce(id_.data(), id_.size());
}

PairSigner::~PairSigner() {
    gcry_sexp_release(static_cast<gcry_sexp_t>(secret_));
}

std::string PairSigner::publicKeyLine() const {
    std::vector<std::uint8_t> b = {'E', 'd'};
    b.insert(b.end(), id_.begin(), id_.end());
    b.insert(b.end(), public_.begin(), public_.end());
    return signing::Base64Encode(b.data(), b.size());
}

signing::Ed25519Signature PairSigner::rawSign(std::string_view message) const {
    gcry_sexp_t data = nullptr, sig = nullptr;
    if (gcry_sexp_build(&data, nullptr, "(data (flags eddsa) (hash-algo sha512) (value %b))",
                        int(message.size()), message.data()) ||
        gcry_pk_sign(&sig, data, static_cast<gcry_sexp_t>(secret_)))
        throw std::runtime_error("cannot sign");
    gcry_sexp_release(data);
    signing::Ed25519Signature out{};
    put32(tokenBytes(sig, "r"), out.data());
    put32(tokenBytes(sig, "s"), out.data() + 32);
    gcry_sexp_release(sig);
    return out;
}

std::string PairSigner::sign(std::string_view message, bool prehashed,
                             const std::string& trustedComment) const {
    signing::Ed25519Signature s;
    if (prehashed) {
        const auto d = signing::Blake2b512(message);
        s = rawSign(std::string_view(reinterpret_cast<const char*>(d.data()), d.size()));
    } else {
        s = rawSign(message);
    }
    std::vector<std::uint8_t> b = {'E', std::uint8_t(prehashed ? 'D' : 'd')};
    b.insert(b.end(), id_.begin(), id_.end());
    b.insert(b.end(), s.begin(), s.end());
    std::string covered(reinterpret_cast<const char*>(s.data()), s.size());
    covered += trustedComment;
    const auto global = rawSign(covered);
    return "untrusted comment: signature from a test key\n" +
           signing::Base64Encode(b.data(), b.size()) + "\ntrusted comment: " + trustedComment +
           "\n" + signing::Base64Encode(global.data(), global.size()) + "\n";
}

std::string ManifestOf(std::string_view control, std::string_view chip,
                       const std::string& romVersion, const std::string& chipVersion) {
    signing::PairManifest m;
    m.control = signing::DescribeFile("control.mot", control);
    m.chip = signing::DescribeFile("chip.hex", chip);
    m.romVersion = romVersion;
    m.chipVersion = chipVersion;
    return signing::WriteManifest(m);
}

} // namespace pyx::signer
