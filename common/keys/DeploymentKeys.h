// The deployment keys: the two RX ID codes, the R/W program-mode access code, the chip access
// constant and the chip unlock seeds. They come from a small keys file chosen when the programs
// are built or named at run time by the environment variable PYX_KEYS_FILE. A build embeds in
// each program only the values it uses, never the file's text: the updater the ID codes and the
// program-mode code, the chip updater the access constant and the seeds.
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

// The keys a program uses.
enum class KeySet {
    Updater,     // IdCode1, IdCode2, ProgModeCode
    ChipUpdater, // ChipAccessCode, UnlockSeed0, UnlockSeed1
    All,         // the simulated R/W, which plays the counterpart of both programs
};

// The values a build embeds, as its generated source hands them over; null where the program
// carries no such key.
struct BuiltInKeys {
    const std::uint8_t* idCode1 = nullptr;      // 16 bytes
    const std::uint8_t* idCode2 = nullptr;      // 16 bytes
    const std::uint8_t* progModeCode = nullptr; // 9 bytes
    const char* chipAccessCode = nullptr;       // 9 digits
    std::uint16_t unlockSeed0 = 0, unlockSeed1 = 0;
};

struct DeploymentKeys {
    std::array<std::uint8_t, 16> idCode1{}, idCode2{}; // RX ID codes (16 ASCII characters each)
    std::array<std::uint8_t, 9> progModeCode{};        // R/W program-mode access code
    std::string chipAccessCode;                        // chip access constant, 9 ASCII digits
    std::array<std::uint16_t, 2> unlockSeed{};         // UnlockChip seeds for modes 0 and 1

    // The keys in force in each program: those of the file named by PYX_KEYS_FILE when that is set
    // (only the program's own are kept; one that does not load stops the program, see inForce()),
    // otherwise the ones built in. Read once, on
    // first use. Each is defined by a source generated at build time (resources/CMakeLists.txt),
    // so a program links only the keys it uses; current() holds all of them, for the simulated
    // R/W and the tests.
    static const DeploymentKeys& forUpdater();
    static const DeploymentKeys& forChipUpdater();
    static const DeploymentKeys& current();

    // A copy with only the keys of set; the others are left empty.
    DeploymentKeys only(KeySet set) const;
    static DeploymentKeys fromBuiltIn(const BuiltInKeys& builtIn);

    // The rule those apply, for a given value of PYX_KEYS_FILE (null or empty: none). source says
    // where the keys came from ("built in" or the file path), problem why a named file was not
    // used (empty when it was used or none was named).
    static DeploymentKeys resolve(const char* keysFile, KeySet set, const DeploymentKeys& builtIn,
                                  std::string& source, std::string& problem);
    // resolve() with the environment's PYX_KEYS_FILE. A named file that cannot be used ends the
    // program at once with exit code 2, the reason on standard error.
    static DeploymentKeys inForce(KeySet set, const BuiltInKeys& builtIn);

    static bool load(const std::string& path, DeploymentKeys& out, std::string& error);
    static bool parse(const std::string& text, DeploymentKeys& out, std::string& error);
};

} // namespace pyx
