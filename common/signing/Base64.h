// Base64 (RFC 4648, with padding), as minisign writes its keys and signatures.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pyx::signing {

// The bytes of a base64 text, or nothing when it is not strict base64 (a character outside the
// alphabet, a length that is not a multiple of four, padding in the middle or bits left over).
std::optional<std::vector<std::uint8_t>> Base64Decode(std::string_view text);
std::string Base64Encode(const std::uint8_t* data, std::size_t n);

} // namespace pyx::signing
