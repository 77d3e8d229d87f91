#include "CryptoLibrary.h"

#include <gcrypt.h>

#include <mutex>

namespace pyx::signing {

namespace {

// The library wants its version check before any other call, once; no secret is ever held here,
// so its secure memory stays off.
void initialise() {
    static std::once_flag once;
    std::call_once(once, [] {
        gcry_check_version(nullptr);
        gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
        gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
    });
}

template <typename Digest>
Digest hashWith(int algorithm, std::string_view data) {
    initialise();
    Digest d{};
    gcry_md_hash_buffer(algorithm, d.data(), data.data(), data.size());
    return d;
}

struct Sexp {
    gcry_sexp_t s = nullptr;
    ~Sexp() { gcry_sexp_release(s); }
};

} // namespace

Sha256Digest Sha256(std::string_view data) {
    return hashWith<Sha256Digest>(GCRY_MD_SHA256, data);
}

std::string Sha256Hex(std::string_view data) {
    const Sha256Digest d = Sha256(data);
    return HexText(d.data(), d.size());
}

Blake2b512Digest Blake2b512(std::string_view data) {
    return hashWith<Blake2b512Digest>(GCRY_MD_BLAKE2B_512, data);
}

bool Ed25519Verify(const Ed25519PublicKey& key, std::string_view message,
                   const Ed25519Signature& signature) {
    initialise();
    Sexp pub, sig, data;
    if (gcry_sexp_build(&pub.s, nullptr,
                        "(public-key (ecc (curve Ed25519) (flags eddsa) (q %b)))",
                        int(key.size()), key.data()) ||
        gcry_sexp_build(&sig.s, nullptr, "(sig-val (eddsa (r %b) (s %b)))", 32, signature.data(),
                        32, signature.data() + 32) ||
        gcry_sexp_build(&data.s, nullptr, "(data (flags eddsa) (hash-algo sha512) (value %b))",
                        int(message.size()), message.data()))
        return false;
    return gcry_pk_verify(sig.s, data.s, pub.s) == 0;
}

std::string HexText(const std::uint8_t* data, std::size_t n) {
    static const char digits[] = "0123456789abcdef";
    std::string s;
    s.reserve(n * 2);
    for (std::size_t i = 0; i < n; ++i) {
        s += digits[data[i] >> 4];
        s += digits[data[i] & 15];
    }
    return s;
}

} // namespace pyx::signing
