// The deployment keys: the two RX ID codes, the R/W program-mode access code, the chip access
// constant and the chip unlock seeds. They come from a small keys file chosen when the programs
// are built (embedded in them) or named at run time by the environment variable PYX_KEYS_FILE.
//
// Keys file: one "Name = value" a line; blank lines and lines starting with # are ignored; a value
// may be written in double quotes to keep blanks at its ends. Names:
//   IdCode1, IdCode2   16 printable ASCII characters each
//   ProgModeCode       9 printable ASCII characters
//   ChipAccessCode     9 ASCII digits
//   UnlockSeed0, UnlockSeed1   16-bit numbers, decimal or 0x-prefixed hexadecimal
// Every name must appear exactly once. Error texts name the key and the line, never a value.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace pyx {

struct DeploymentKeys {
    std::array<std::uint8_t, 16> idCode1{}, idCode2{}; // RX ID codes (16 ASCII characters each)
    std::array<std::uint8_t, 9> progModeCode{};        // R/W program-mode access code
    std::string chipAccessCode;                        // chip access constant, 9 ASCII digits
    std::array<std::uint16_t, 2> unlockSeed{};         // UnlockChip seeds for modes 0 and 1

    // The keys in force: the file named by PYX_KEYS_FILE when that is set and loads, otherwise the
    // keys embedded at build time. Read once, on first use.
    static const DeploymentKeys& current();
    // Where current() took its keys from ("embedded" or the file path), and why a file named by
    // PYX_KEYS_FILE was not used (empty when it was used or none was named).
    static std::string currentSource();
    static std::string currentProblem();
    // The rule current() applies, for a given value of PYX_KEYS_FILE (null or empty: none).
    static DeploymentKeys resolve(const char* keysFile, std::string& source, std::string& problem);

    static bool load(const std::string& path, DeploymentKeys& out, std::string& error);
    static bool parse(const std::string& text, DeploymentKeys& out, std::string& error);

    // The keys file text embedded at build time.
    static const std::string& embeddedText();
};

} // namespace pyx
