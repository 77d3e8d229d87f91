// The payloads the programs carry: the control firmware (Motorola S-record), the chip firmware
// (Intel HEX), an older pair of both for a factory-fresh simulated R/W, the two sounds and the
// chip updater's style sheet. Everything is generated, deterministically, from the version texts.
#pragma once

#include "fs/ChangedFiles.h"
#include "image/FirmwareFacts.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace pyx::payload {

// The version texts and where each image carries its version (shared with what uses the
// generated firmware without the generator).
using firmware::kChipDataBytes;
using firmware::kChipInfoAddress;
using firmware::kChipInfoMarker;
using firmware::kChipVersionAddress;
using firmware::kMainModuleStart;
using firmware::kNewChipVersion;
using firmware::kNewRomVersion;
using firmware::kOldChipVersion;
using firmware::kOldRomVersion;
using firmware::kRomInfoAddress;
using firmware::kRomInfoMarker;
using firmware::kRomVersionAddress;
using firmware::kTopModuleStart;
using firmware::kVersionLength;

// Shape of the control firmware: two modules (top 16 KiB with the boot code and vectors, then the
// main module), S3 records of 16 data bytes.
inline constexpr std::size_t kControlDataBytes = 64637;
inline constexpr int kControlBlocksNormal = 226;  // of 960 (FFFC0000h-FFFFBFFFh)
inline constexpr int kControlBlocksRewrite = 256; // of 1024 (FFFC0000h-FFFFFFFFh)

// Shape of the chip firmware.
inline constexpr std::size_t kChipHexBytes = 176795;

// Motorola S-record text (CR LF line ends) of the control firmware carrying romVersion (9
// characters; shorter texts are padded with blanks, longer ones cut).
std::string controlFirmwareMot(const std::string& romVersion);
// Intel HEX text (CR LF line ends) of the chip firmware carrying chipVersion.
std::string chipFirmwareHex(const std::string& chipVersion);
// The control firmware as ROM contents: 256 KiB for FFFC0000h-FFFFFFFFh, FFh where no data.
std::vector<std::uint8_t> controlFirmwareRom(const std::string& romVersion);
// The chip firmware as chip memory: kChipDataBytes bytes from 0000h.
std::vector<std::uint8_t> chipFirmwareMemory(const std::string& chipVersion);

// Sounds: short mono 16-bit PCM WAVE files, a chime for success and an alarm for failure.
std::vector<std::uint8_t> ringWav();
std::vector<std::uint8_t> alarmWav();
// The chip updater's visual style.
std::string chipStyleSheet();
// The spin-box arrow pictures the style names: a small triangle in one colour ("#e8eef4").
std::string chipArrowXpm(bool up, const std::string& colour);

// File name and contents of each payload file.
using PayloadFile = NamedFile;
// control.mot, chip.hex, control-old.mot, chip-old.hex
std::vector<PayloadFile> firmwareFiles();
// chip.qss and the arrow pictures it names, all in the chip updater's ":/STYLE/"
std::vector<PayloadFile> chipStyleFiles();
// firmwareFiles() plus Sound_ring5.wav, Sound_alarm1.wav and chipStyleFiles()
std::vector<PayloadFile> allFiles();
// C++ source of library pyxfirmware: firmwareFiles() embedded, for image/GeneratedFirmware.h.
std::string firmwareSource();

} // namespace pyx::payload
