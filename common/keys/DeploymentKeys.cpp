#include "keys/DeploymentKeys.h"

#include "fs/BoundedRead.h"
#include "text/Trim.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>

namespace pyx {

namespace {

std::string trim(const std::string& s) {
    return TrimBlanks(s);
}

bool printableAscii(const std::string& v) {
    for (unsigned char c : v)
        if (c < 0x20 || c > 0x7E) return false;
    return true;
}

bool parseSeed(const std::string& v, std::uint16_t& out) {
    if (v.empty()) return false;
    int base = 10;
    std::size_t i = 0;
    if (v.size() > 2 && v[0] == '0' && (v[1] == 'x' || v[1] == 'X')) {
        base = 16;
        i = 2;
    }
    unsigned long value = 0;
    for (; i < v.size(); ++i) {
        const char c = v[i];
        int d;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        else
            return false;
        value = value * base + d;
        if (value > 0xFFFF) return false;
    }
    out = std::uint16_t(value);
    return true;
}

template <std::size_t N> void copyText(const std::string& v, std::array<std::uint8_t, N>& out) {
    for (std::size_t i = 0; i < N; ++i) out[i] = std::uint8_t(v[i]);
}

} // namespace

DeploymentKeys DeploymentKeys::only(KeySet set) const {
    DeploymentKeys k;
    if (set != KeySet::ChipUpdater) {
        k.idCode1 = idCode1;
        k.idCode2 = idCode2;
        k.progModeCode = progModeCode;
    }
    if (set != KeySet::Updater) {
        k.chipAccessCode = chipAccessCode;
        k.unlockSeed = unlockSeed;
    }
    return k;
}

DeploymentKeys DeploymentKeys::fromBuiltIn(const BuiltInKeys& b) {
    DeploymentKeys k;
    if (b.idCode1) std::copy_n(b.idCode1, k.idCode1.size(), k.idCode1.begin());
    if (b.idCode2) std::copy_n(b.idCode2, k.idCode2.size(), k.idCode2.begin());
    if (b.progModeCode) std::copy_n(b.progModeCode, k.progModeCode.size(), k.progModeCode.begin());
    if (b.chipAccessCode) k.chipAccessCode = b.chipAccessCode;
    k.unlockSeed = {b.unlockSeed0, b.unlockSeed1};
    return k;
}

DeploymentKeys DeploymentKeys::resolve(const char* keysFile, KeySet set,
                                       const DeploymentKeys& builtIn, std::string& source,
                                       std::string& problem) {
    problem.clear();
    if (keysFile && *keysFile) {
        DeploymentKeys keys;
        std::string error;
        if (load(keysFile, keys, error)) {
            source = keysFile;
            return keys.only(set);
        }
        problem = "PYX_KEYS_FILE (" + std::string(keysFile) + "): " + error +
                  "; not started (the keys named there cannot be used; without PYX_KEYS_FILE the "
                  "built-in keys are used)";
    }
    source = "built in";
    return builtIn.only(set);
}

DeploymentKeys DeploymentKeys::inForce(KeySet set, const BuiltInKeys& builtIn) {
    std::string source, problem;
    DeploymentKeys keys =
        resolve(std::getenv("PYX_KEYS_FILE"), set, fromBuiltIn(builtIn), source, problem);
    // Keys that were named but cannot be used are never swapped for others silently: the
    // program ends before it has done anything, with exit code 2 (a wrong start).
    if (!problem.empty()) {
        std::cerr << "pyx: " << problem << std::endl;
        std::exit(2);
    }
    return keys;
}

bool DeploymentKeys::load(const std::string& path, DeploymentKeys& out, std::string& error) {
    // A keys file is a few short lines.
    constexpr std::size_t kMaxKeysFileBytes = 64u << 10;
    std::string text, why;
    if (ReadFileAtMost(path, kMaxKeysFileBytes, text, why) != ReadOutcome::Read) {
        error = "cannot read the keys file (" + why + ")";
        return false;
    }
    return parse(text, out, error);
}

bool DeploymentKeys::parse(const std::string& text, DeploymentKeys& out, std::string& error) {
    enum Key { kId1, kId2, kProg, kChip, kSeed0, kSeed1, kCount };
    static const char* const names[kCount] = {"IdCode1",        "IdCode2",     "ProgModeCode",
                                              "ChipAccessCode", "UnlockSeed0", "UnlockSeed1"};
    bool seen[kCount] = {};
    DeploymentKeys k;

    std::istringstream lines(text);
    std::string raw;
    int lineNo = 0;
    while (std::getline(lines, raw)) {
        ++lineNo;
        const std::string line = trim(raw);
        if (line.empty() || line[0] == '#') continue;
        const std::string where = "line " + std::to_string(lineNo);
        const auto eq = line.find('=');
        if (eq == std::string::npos) {
            error = where + ": expected Name = value";
            return false;
        }
        const std::string name = trim(line.substr(0, eq));
        std::string value = trim(line.substr(eq + 1));
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
            value = value.substr(1, value.size() - 2);

        int key = -1;
        for (int i = 0; i < kCount; ++i)
            if (name == names[i]) key = i;
        // An unknown name is not repeated: it could be a value written in the wrong place.
        if (key < 0) {
            error = where + ": unknown key";
            return false;
        }
        const std::string what = std::string(names[key]) + " (" + where + ")";
        if (seen[key]) {
            error = what + ": given twice";
            return false;
        }
        seen[key] = true;

        switch (key) {
        case kId1:
        case kId2:
            if (value.size() != 16 || !printableAscii(value)) {
                error = what + ": must be 16 printable ASCII characters";
                return false;
            }
            copyText(value, key == kId1 ? k.idCode1 : k.idCode2);
            break;
        case kProg:
            if (value.size() != 9 || !printableAscii(value)) {
                error = what + ": must be 9 printable ASCII characters";
                return false;
            }
            copyText(value, k.progModeCode);
            break;
        case kChip:
            if (value.size() != 9 || value.find_first_not_of("0123456789") != std::string::npos) {
                error = what + ": must be 9 digits";
                return false;
            }
            k.chipAccessCode = value;
            break;
        default:
            if (!parseSeed(value, k.unlockSeed[key - kSeed0])) {
                error = what + ": must be a number from 0 to 65535 (or 0x0000 to 0xFFFF)";
                return false;
            }
            break;
        }
    }
    for (int i = 0; i < kCount; ++i) {
        if (!seen[i]) {
            error = std::string(names[i]) + ": missing";
            return false;
        }
    }
    out = k;
    return true;
}

} // namespace pyx
