// The cryptography of signed firmware: SHA-256, BLAKE2b-512 and Ed25519 verification, all of them
// libgcrypt's (Debian builds it for Linux and for mingw-w64, so the Windows build links the same
// code). This is the one place that calls the library.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace pyx::signing {

using Sha256Digest = std::array<std::uint8_t, 32>;
using Blake2b512Digest = std::array<std::uint8_t, 64>;
using Ed25519PublicKey = std::array<std::uint8_t, 32>;
using Ed25519Signature = std::array<std::uint8_t, 64>;

Sha256Digest Sha256(std::string_view data);
// Lower-case hexadecimal, 64 digits.
std::string Sha256Hex(std::string_view data);
Blake2b512Digest Blake2b512(std::string_view data);

// True when signature is key's Ed25519 signature of message.
bool Ed25519Verify(const Ed25519PublicKey& key, std::string_view message,
                   const Ed25519Signature& signature);

// Lower-case hexadecimal of bytes.
std::string HexText(const std::uint8_t* data, std::size_t n);

} // namespace pyx::signing
