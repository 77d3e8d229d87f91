#include "FwInfo.h"

#include "image/ChipImage.h"
#include "image/ProgramImage.h"
#include "payloadgen/Payloads.h"

#include <cstdio>
#include <cstring>
#include <functional>

namespace pyx::fwtool {

namespace {

std::string hex4(unsigned v) {
    char b[8];
    std::snprintf(b, sizeof b, "%04X", v & 0xFFFF);
    return b;
}

std::string lowerExtension(const std::string& path) {
    const auto slash = path.find_last_of("/\\");
    const auto dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
    std::string ext = path.substr(dot);
    for (char& c : ext)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return ext;
}

// The version characters after our product marker, or empty when the marker is not there or the
// characters are not printable.
std::string versionAfterMarker(const std::function<std::uint8_t(std::uint32_t)>& byteAt,
                               std::uint32_t markerAddress, const char* marker) {
    const std::size_t markerLength = std::strlen(marker);
    for (std::size_t i = 0; i < markerLength; ++i)
        if (byteAt(markerAddress + std::uint32_t(i)) != std::uint8_t(marker[i])) return {};
    std::string version;
    for (std::size_t i = 0; i < payload::kVersionLength; ++i) {
        const std::uint8_t c = byteAt(markerAddress + std::uint32_t(markerLength + i));
        if (c < 0x20 || c > 0x7E) return {};
        version += char(c);
    }
    return version;
}

int chipInfo(const ChipImage& chip, std::ostream& out) {
    out << "kind: chip\n";
    out << "data_bytes: " << chip.dataBytes() << "\n";
    const std::string version =
        versionAfterMarker([&](std::uint32_t a) { return chip.byteAt(a); },
                           payload::kChipInfoAddress, payload::kChipInfoMarker);
    if (!version.empty()) out << "version: " << version << "\n";
    out << "chip_crc: " << hex4(chip.crc()) << "\n";
    return 0;
}

} // namespace

int info(const std::string& path, std::ostream& out, std::ostream& err) {
    const std::string ext = lowerExtension(path);
    if (ext != ".mot" && ext != ".hex") {
        err << "pyx-fwtool: " << path << ": not a .mot or .hex file\n";
        return 1;
    }
    const bool mot = ext == ".mot";

    if (!mot) {
        ChipImage chip;
        if (!chip.loadFile(path)) {
            err << "pyx-fwtool: " << path << ": " << chip.error() << "\n";
            return 1;
        }
        if (chip.hasData() && chip.fitsIn64K()) return chipInfo(chip, out);
    }

    ProgramImage image;
    image.SetTarget(5, 11);
    image.ClearImage();
    std::string message;
    image.setMessageBox([&](const std::string& text) { message = text; });
    const bool ok = mot ? image.LoadMotFile(path) : image.LoadHexFile(path);
    out << "format: " << (mot ? "mot" : "hex") << "\n";
    out << "load: " << (ok ? "ok" : "failed") << "\n";
    if (!ok) {
        err << "pyx-fwtool: " << path << ": " << image.LastError();
        if (!message.empty()) err << " (" << message << ")";
        err << "\n";
        return 1;
    }
    out << "data_bytes: " << image.LoadedBytes() << "\n";
    out << "image_crc: " << hex4(image.ImageCRC()) << "\n";
    out << "used_blocks_normal: " << image.UsedBlockCount(true) << "\n";
    out << "used_blocks_rewrite: " << image.UsedBlockCount(false) << "\n";
    const std::string version =
        versionAfterMarker([&](std::uint32_t a) { return image.byteAt(a); },
                           payload::kRomInfoAddress, payload::kRomInfoMarker);
    if (!version.empty()) out << "version: " << version << "\n";
    return 0;
}

int payloads(const std::string& dir, std::ostream& out, std::ostream& err) {
    std::string error;
    const auto files = payload::firmwareFiles();
    if (!payload::writeFiles(dir, files, error)) {
        err << "pyx-fwtool: " << error << "\n";
        return 1;
    }
    for (const auto& f : files) out << f.first << "\n";
    return 0;
}

} // namespace pyx::fwtool
