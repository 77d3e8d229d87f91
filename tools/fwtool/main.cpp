// pyx-fwtool: a small utility for people who prepare firmware, and the build's firmware check.
#include "FwInfo.h"

#include <iostream>
#include <string>

namespace {

const char kHelp[] =
    "NAME\n"
    "    pyx-fwtool - inspect and check PYX R/W firmware files\n"
    "\n"
    "SYNOPSIS\n"
    "    pyx-fwtool info FILE\n"
    "    pyx-fwtool check CONTROL.mot CHIP.hex\n"
    "    pyx-fwtool carry CONTROL.mot CHIP.hex DIR\n"
    "                     [--manifest MANIFEST --keys KEYS [--refuse-key PUB]]\n"
    "    pyx-fwtool manifest CONTROL.mot CHIP.hex [OUT]\n"
    "    pyx-fwtool verify CONTROL.mot CHIP.hex MANIFEST KEYS\n"
    "    pyx-fwtool payloads DIR\n"
    "    pyx-fwtool --help\n"
    "\n"
    "DESCRIPTION\n"
    "    info      Loads a .mot or .hex file as the programs would (RX231, 256 KiB ROM area) and\n"
    "              prints one \"key: value\" a line: size, image CRC, the 256-byte blocks an\n"
    "              update writes, the version text. A .hex file whose data lie in 0000h-FFFFh\n"
    "              is described as chip firmware.\n"
    "    check     Checks a control firmware (Motorola S-record) and a chip firmware (Intel HEX)\n"
    "              as a build that carries them: both load as the updater and the chip updater\n"
    "              load them (record checksums included); the control firmware has two modules,\n"
    "              FFFFC000h-FFFFFFFFh with entry FFFFC000h, then FFFC0000h-FFFFBFFFh with entry\n"
    "              FFFC0000h; the chip firmware has data records of 8 to 16 bytes in\n"
    "              0000h-F577h; each carries its version text after its marker where the R/W\n"
    "              reads it; the two versions agree in their first four characters. Prints\n"
    "              rom_version, rom_crc, chip_version and chip_crc.\n"
    "    carry     The check, then writes both files and carried.txt (the check's lines) into\n"
    "              DIR for the build to embed, and prints each version and CRC. With --manifest\n"
    "              the pair must also be the one the manifest names, and the manifest's\n"
    "              signature (MANIFEST.minisig) must come from a key of KEYS that is not\n"
    "              revoked; the manifest, its signature and KEYS go into DIR too.\n"
    "              --refuse-key: KEYS must not hold the key of the minisign .pub file PUB\n"
    "              (a release build refuses the demo key so).\n"
    "    manifest  The check, then the manifest of the pair (each file's name, size and\n"
    "              SHA-256, both versions and CRCs; the same pair always gives the same\n"
    "              bytes) to OUT or standard output. The maker signs it with minisign:\n"
    "              minisign -S -m pair.manifest gives pair.manifest.minisig.\n"
    "    verify    Whether CONTROL.mot and CHIP.hex are the pair MANIFEST names and\n"
    "              MANIFEST.minisig is its signature by a trusted key of KEYS that is not\n"
    "              revoked (KEYS: one minisign public key a line, the base64 line of its .pub\n"
    "              file; \"revoke KEYID\" withdraws a key; # starts a comment). Prints the\n"
    "              manifest's SHA-256 and the signing key's id.\n"
    "    payloads  Writes the build's generated firmware (control.mot, chip.hex and the older\n"
    "              pair control-old.mot, chip-old.hex) into DIR.\n"
    "\n"
    "EXIT STATUS\n"
    "    0 done; 1 a file does not load or fails the check (what is wrong and where, its line or\n"
    "    address, on standard error); 2 wrong arguments.\n";

} // namespace

int main(int argc, char** argv) {
    using namespace pyx::fwtool;
    const std::string command = argc > 1 ? argv[1] : "";
    if (argc == 2 && (command == "--help" || command == "-h")) {
        std::cout << kHelp;
        return 0;
    }
    if (argc == 3 && command == "info") return info(argv[2], std::cout, std::cerr);
    if (argc == 4 && command == "check") return check(argv[2], argv[3], std::cout, std::cerr);
    if (argc == 5 && command == "carry")
        return carry(argv[2], argv[3], argv[4], nullptr, std::cout, std::cerr);
    if ((argc == 9 || argc == 11) && command == "carry" && std::string(argv[5]) == "--manifest" &&
        std::string(argv[7]) == "--keys" && (argc == 9 || std::string(argv[9]) == "--refuse-key")) {
        const SignedBy by{argv[6], argv[8], argc == 11 ? argv[10] : ""};
        return carry(argv[2], argv[3], argv[4], &by, std::cout, std::cerr);
    }
    if ((argc == 4 || argc == 5) && command == "manifest")
        return manifest(argv[2], argv[3], argc == 5 ? argv[4] : "", std::cout, std::cerr);
    if (argc == 6 && command == "verify")
        return verify(argv[2], argv[3], SignedBy{argv[4], argv[5]}, std::cout, std::cerr);
    if (argc == 3 && command == "payloads") return payloads(argv[2], std::cout, std::cerr);
    std::cerr << "usage: pyx-fwtool info FILE\n"
                 "       pyx-fwtool check CONTROL.mot CHIP.hex\n"
                 "       pyx-fwtool carry CONTROL.mot CHIP.hex DIR\n"
                 "                        [--manifest MANIFEST --keys KEYS [--refuse-key PUB]]\n"
                 "       pyx-fwtool manifest CONTROL.mot CHIP.hex [OUT]\n"
                 "       pyx-fwtool verify CONTROL.mot CHIP.hex MANIFEST KEYS\n"
                 "       pyx-fwtool payloads DIR\n"
                 "       pyx-fwtool --help\n";
    return 2;
}
