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
    "              DIR for the build to embed, and prints each version and CRC.\n"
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
        return carry(argv[2], argv[3], argv[4], std::cout, std::cerr);
    if (argc == 3 && command == "payloads") return payloads(argv[2], std::cout, std::cerr);
    std::cerr << "usage: pyx-fwtool info FILE\n"
                 "       pyx-fwtool check CONTROL.mot CHIP.hex\n"
                 "       pyx-fwtool carry CONTROL.mot CHIP.hex DIR\n"
                 "       pyx-fwtool payloads DIR\n"
                 "       pyx-fwtool --help\n";
    return 2;
}
