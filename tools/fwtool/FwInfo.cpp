#include "FwInfo.h"

#include "FirmwareCheck.h"

#include "fs/BoundedRead.h"
#include "fs/ChangedFiles.h"
#include "fs/FileWrite.h"
#include "image/ChipImage.h"
#include "image/ProgramImage.h"
#include "image/FirmwareFacts.h"
#include "image/GeneratedFirmware.h"
#include "signing/SignedPair.h"

#include <cstdio>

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

int chipInfo(const ChipImage& chip, std::ostream& out) {
    out << "kind: chip\n";
    out << "data_bytes: " << chip.dataBytes() << "\n";
    const std::string version =
        versionAfterMarker([&](std::uint32_t a) { return chip.byteAt(a); },
                           firmware::kChipInfoAddress, firmware::kChipInfoMarker);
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
                           firmware::kRomInfoAddress, firmware::kRomInfoMarker);
    if (!version.empty()) out << "version: " << version << "\n";
    return 0;
}

namespace {

bool readFirmware(const std::string& path, std::size_t bound, std::string& text, std::ostream& err) {
    std::string why;
    if (ReadFileAtMost(path, bound, text, why) == ReadOutcome::Read) return true;
    err << "pyx-fwtool: " << path << ": " << why << "\n";
    return false;
}

// Reads and checks both files; what is wrong goes to err, named with its file.
bool checkPair(const std::string& controlPath, const std::string& chipPath, ControlFacts& control,
               ChipFacts& chip, std::string& controlText, std::string& chipText,
               std::ostream& err) {
    if (!readFirmware(controlPath, ProgramImage::kMaxFileBytes, controlText, err) ||
        !readFirmware(chipPath, ChipImage::kMaxFileBytes, chipText, err))
        return false;
    std::string error;
    if (!checkControlFirmware(controlText, control, error)) {
        err << "pyx-fwtool: " << controlPath << ": control firmware: " << error << "\n";
        return false;
    }
    if (!checkChipFirmware(chipText, chip, error)) {
        err << "pyx-fwtool: " << chipPath << ": chip firmware: " << error << "\n";
        return false;
    }
    if (!checkVersionsAgree(control, chip, error)) {
        err << "pyx-fwtool: " << chipPath << ": " << error << "\n";
        return false;
    }
    return true;
}

} // namespace

int check(const std::string& controlPath, const std::string& chipPath, std::ostream& out,
          std::ostream& err) {
    ControlFacts control;
    ChipFacts chip;
    std::string controlText, chipText;
    if (!checkPair(controlPath, chipPath, control, chip, controlText, chipText, err)) return 1;
    out << carriedText(control, chip);
    return 0;
}

namespace {

// The files land where the user points: each written whole or not at all, never through a link
// or a special file planted in its place.
bool writeWhole(const std::string& path, const std::string& contents, std::string& error) {
    std::string reason;
    if (WriteFileWhole(QString::fromStdString(path), QByteArray::fromStdString(contents), &reason))
        return true;
    error = "cannot write " + path + ": " + reason;
    return false;
}

} // namespace

namespace {

// The manifest of a pair that passed the check.
std::string manifestOf(const std::string& controlPath, const std::string& chipPath,
                       const ControlFacts& control, const ChipFacts& chip,
                       const std::string& controlText, const std::string& chipText) {
    signing::PairManifest m;
    m.control = signing::DescribeFile(controlPath, controlText);
    m.chip = signing::DescribeFile(chipPath, chipText);
    m.romVersion = control.version;
    m.chipVersion = chip.version;
    m.romCrc = control.crc;
    m.chipCrc = chip.crc;
    return signing::WriteManifest(m);
}

// The signed manifest and the keys read, and the pair checked against them; what fails goes to
// err, named with its file.
struct SignedFiles {
    std::string manifest, signature, keys;
    signing::PairCheck check;
};

bool checkSigned(const std::string& controlText, const std::string& chipText,
                 const SignedBy& by, SignedFiles& files, std::ostream& err) {
    const std::string sigPath = by.manifestPath + ".minisig";
    if (!readFirmware(by.manifestPath, signing::kMaxManifestBytes, files.manifest, err) ||
        !readFirmware(by.keysPath, signing::kMaxKeysFileBytes, files.keys, err))
        return false;
    std::string why;
    if (ReadFileAtMost(sigPath, signing::kMaxSignatureBytes, files.signature, why) !=
        ReadOutcome::Read) {
        err << "pyx-fwtool: " << sigPath << ": the manifest's signature: " << why << "\n";
        return false;
    }
    signing::TrustedKeys trusted;
    if (!signing::ParseTrustedKeys(files.keys, trusted, why)) {
        err << "pyx-fwtool: " << by.keysPath << ": trusted keys: " << why << "\n";
        return false;
    }
    if (!by.refusedKeyPath.empty()) {
        std::string pub;
        if (!readFirmware(by.refusedKeyPath, signing::kMaxKeysFileBytes, pub, err)) return false;
        const auto lf = pub.find('\n');
        signing::PublicKey refused;
        if (lf == std::string::npos ||
            !signing::ParsePublicKeyLine(pub.substr(lf + 1, pub.find('\n', lf + 1) - lf - 1),
                                         refused, why)) {
            err << "pyx-fwtool: " << by.refusedKeyPath << ": not a minisign .pub file\n";
            return false;
        }
        if (trusted.find(refused.id)) {
            err << "pyx-fwtool: " << by.keysPath << ": holds the key " << by.refusedKeyPath
                << " (" << signing::KeyIdText(refused.id)
                << "), which this build refuses: its secret half is no secret\n";
            return false;
        }
    }
    files.check = signing::CheckSignedPair(
        {files.manifest, files.signature, &trusted, controlText, chipText});
    if (!files.check.ok) {
        err << "pyx-fwtool: " << by.manifestPath << ": " << files.check.reason << "\n";
        return false;
    }
    return true;
}

std::string signedLines(const signing::PairCheck& check) {
    return "manifest_sha256: " + check.manifestSha256 + "\nkey_id: " + check.keyId + "\n";
}

} // namespace

int carry(const std::string& controlPath, const std::string& chipPath, const std::string& dir,
          const SignedBy* signedBy, std::ostream& out, std::ostream& err) {
    ControlFacts control;
    ChipFacts chip;
    std::string controlText, chipText;
    if (!checkPair(controlPath, chipPath, control, chip, controlText, chipText, err)) return 1;
    SignedFiles signedFiles;
    if (signedBy && !checkSigned(controlText, chipText, *signedBy, signedFiles, err)) return 1;
    std::string error;
    std::string carried = carriedText(control, chip);
    std::vector<NamedFile> files = {{"control.mot", controlText}, {"chip.hex", chipText}};
    if (signedBy) {
        carried += signedLines(signedFiles.check);
        files.push_back({"pair.manifest", signedFiles.manifest});
        files.push_back({"pair.manifest.minisig", signedFiles.signature});
        files.push_back({"trusted.keys", signedFiles.keys});
    }
    files.push_back({"carried.txt", carried});
    if (!writeChangedFiles(dir, files, error, writeWhole)) {
        err << "pyx-fwtool: " << error << "\n";
        return 1;
    }
    out << "control firmware " << controlPath << ": version " << control.version << ", CRC "
        << hex4(control.crc) << ", " << control.dataBytes << " bytes\n"
        << "chip firmware " << chipPath << ": version " << chip.version << ", CRC "
        << hex4(chip.crc) << ", " << chip.dataBytes << " bytes\n";
    if (signedBy)
        out << "signed manifest " << signedBy->manifestPath << ": key "
            << signedFiles.check.keyId << ", SHA-256 " << signedFiles.check.manifestSha256
            << "\n";
    return 0;
}

int manifest(const std::string& controlPath, const std::string& chipPath, const std::string& outPath,
             std::ostream& out, std::ostream& err) {
    ControlFacts control;
    ChipFacts chip;
    std::string controlText, chipText;
    if (!checkPair(controlPath, chipPath, control, chip, controlText, chipText, err)) return 1;
    const std::string text = manifestOf(controlPath, chipPath, control, chip, controlText, chipText);
    if (outPath.empty()) {
        out << text;
        return 0;
    }
    std::string error;
    if (!writeWhole(outPath, text, error)) {
        err << "pyx-fwtool: " << error << "\n";
        return 1;
    }
    return 0;
}

int verify(const std::string& controlPath, const std::string& chipPath, const SignedBy& signedBy,
           std::ostream& out, std::ostream& err) {
    std::string controlText, chipText;
    if (!readFirmware(controlPath, ProgramImage::kMaxFileBytes, controlText, err) ||
        !readFirmware(chipPath, ChipImage::kMaxFileBytes, chipText, err))
        return 1;
    SignedFiles files;
    if (!checkSigned(controlText, chipText, signedBy, files, err)) return 1;
    const signing::PairManifest& m = files.check.manifest;
    out << "verified: " << controlPath << " (" << m.romVersion << ") and " << chipPath << " ("
        << m.chipVersion << ") are the pair " << signedBy.manifestPath << " names\n"
        << signedLines(files.check);
    return 0;
}

int payloads(const std::string& dir, std::ostream& out, std::ostream& err) {
    std::string error;
    std::vector<NamedFile> files;
    for (const auto& f : firmware::generatedFirmwareFiles()) files.emplace_back(f.name, f.text);
    if (!writeChangedFiles(dir, files, error, writeWhole)) {
        err << "pyx-fwtool: " << error << "\n";
        return 1;
    }
    for (const auto& f : files) out << f.first << "\n";
    return 0;
}

} // namespace pyx::fwtool
