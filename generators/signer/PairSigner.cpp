#include "PairSigner.h"

#include "signing/Base64.h"

#include <gcrypt.h>

#include <algorithm>
#include <atomic>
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
    // Each signer of a process has a key of its own, drawn from its number rather than from the
    // library's random pool: no entropy is gathered (under wine that poll starts window-system
    // services and could hang a test program's end), and a test's keys are the same every run.
    static std::atomic<unsigned> made{0};
    const std::string name = "pyx test signer " + std::to_string(made++);
    const signing::Sha256Digest seed = signing::Sha256(name); // also checks the library's version
    gcry_sexp_t priv = nullptr;
    if (gcry_sexp_build(&priv, nullptr, "(private-key (ecc (curve Ed25519) (flags eddsa) (d %b)))",
                        int(seed.size()), seed.data()))
        throw std::runtime_error("cannot make an Ed25519 key");
    gcry_ctx_t ctx = nullptr;
    if (gcry_mpi_ec_new(&ctx, priv, nullptr)) throw std::runtime_error("cannot make an Ed25519 key");
    gcry_mpi_t q = gcry_mpi_ec_get_mpi("q@eddsa", ctx, 1);
    gcry_ctx_release(ctx);
    if (!q) throw std::runtime_error("cannot make an Ed25519 key");
    unsigned int bits = 0;
    const auto* qp = static_cast<const std::uint8_t*>(gcry_mpi_get_opaque(q, &bits));
    if (!qp || bits / 8 < 32) throw std::runtime_error("cannot make an Ed25519 key");
    put32(std::vector<std::uint8_t>(qp, qp + bits / 8), public_.data());
    gcry_mpi_release(q);
    gcry_sexp_t withQ = nullptr;
    if (gcry_sexp_build(&withQ, nullptr,
                        "(private-key (ecc (curve Ed25519) (flags eddsa) (q %b) (d %b)))",
                        int(public_.size()), public_.data(), int(seed.size()), seed.data()))
        throw std::runtime_error("cannot make an Ed25519 key");
    gcry_sexp_release(priv);
    secret_ = withQ;
    const signing::Sha256Digest id = signing::Sha256(name + " id");
    std::copy(id.begin(), id.begin() + id_.size(), id_.begin());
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
