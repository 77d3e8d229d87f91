// The payloads the programs carry: the control firmware (Motorola S-record), the chip firmware
// (Intel HEX), an older pair of both for a factory-fresh simulated R/W, the two sounds and the
// chip updater's style sheet. Everything is generated, deterministically, from the version texts.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace pyx::payload {

// Version texts, 9 characters each. A chip version starts with the same four characters as the
// matching ROM version; the old pair differs from the new one within those four.
inline constexpr char kNewRomVersion[] = "V2.40R101";
inline constexpr char kNewChipVersion[] = "V2.40C101";
inline constexpr char kOldRomVersion[] = "V2.31R097";
inline constexpr char kOldChipVersion[] = "V2.31C097";
inline constexpr std::size_t kVersionLength = 9;

// Control firmware: a product block in the main module, a 32-character marker followed by the 9
// version characters at kRomVersionAddress.
inline constexpr std::uint32_t kRomInfoAddress = 0xFFFFBF00u;
inline constexpr char kRomInfoMarker[] = "PYX-RW CONTROL  FIRMWARE VERSION";
inline constexpr std::uint32_t kRomVersionAddress = kRomInfoAddress + 32;

// Chip firmware (chip memory 0000h-F577h): a 16-character marker, then the version.
inline constexpr std::uint32_t kChipInfoAddress = 0x00F0u;
inline constexpr char kChipInfoMarker[] = "PYX-RW CHIP FW  ";
inline constexpr std::uint32_t kChipVersionAddress = kChipInfoAddress + 16;

// Shape of the control firmware: two modules (top 16 KiB with the boot code and vectors, then the
// main module), S3 records of 16 data bytes.
inline constexpr std::uint32_t kTopModuleStart = 0xFFFFC000u;
inline constexpr std::uint32_t kMainModuleStart = 0xFFFC0000u;
inline constexpr std::size_t kControlDataBytes = 64637;
inline constexpr int kControlBlocksNormal = 226;  // of 960 (FFFC0000h-FFFFBFFFh)
inline constexpr int kControlBlocksRewrite = 256; // of 1024 (FFFC0000h-FFFFFFFFh)

// Shape of the chip firmware.
inline constexpr std::size_t kChipHexBytes = 176795;
inline constexpr std::uint32_t kChipDataBytes = 0xF578;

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
using PayloadFile = std::pair<std::string, std::string>;
// control.mot, chip.hex, control-old.mot, chip-old.hex
std::vector<PayloadFile> firmwareFiles();
// chip.qss and the arrow pictures it names, all in the chip updater's ":/STYLE/"
std::vector<PayloadFile> chipStyleFiles();
// firmwareFiles() plus Sound_ring5.wav, Sound_alarm1.wav and chipStyleFiles()
std::vector<PayloadFile> allFiles();
// Writes files into dir (created when missing); a file whose contents are already the same is not
// touched, so the build does not redo what depends on it.
bool writeFiles(const std::string& dir, const std::vector<PayloadFile>& files, std::string& error);

} // namespace pyx::payload
