// The manifest of a firmware pair: the control firmware and the chip firmware released together,
// each by name, size and SHA-256, with both versions and image CRCs. One "key: value" a line, in
// a fixed order, so that the same pair always gives the same bytes; the maker signs these bytes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace pyx::signing {

struct ManifestFile {
    std::string name;   // the file's name when the manifest was written (for people)
    std::size_t size = 0;
    std::string sha256; // 64 lower-case hexadecimal digits
};

struct PairManifest {
    ManifestFile control, chip;
    std::string romVersion, chipVersion;
    std::uint16_t romCrc = 0, chipCrc = 0;
};

// Largest manifest read.
constexpr std::size_t kMaxManifestBytes = 4096;

// The entry of a file: its name without the folder, its size and SHA-256.
ManifestFile DescribeFile(const std::string& path, std::string_view contents);

std::string WriteManifest(const PairManifest& manifest);
// A manifest as WriteManifest writes it; false with the line and what is wrong in error.
bool ParseManifest(std::string_view text, PairManifest& manifest, std::string& error);

// Whether contents is the file an entry names (size and SHA-256; the name may differ).
bool Covers(const ManifestFile& entry, std::string_view contents);

} // namespace pyx::signing
