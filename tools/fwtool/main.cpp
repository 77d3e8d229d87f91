// pyx-fwtool: a small utility for people who prepare firmware.
//   pyx-fwtool info FILE      describe a .mot or .hex file as the programs would load it
//   pyx-fwtool payloads DIR   write the build's firmware payloads into DIR
#include "FwInfo.h"

#include <iostream>
#include <string>

int main(int argc, char** argv) {
    const std::string command = argc > 1 ? argv[1] : "";
    if (argc == 3 && command == "info") return pyx::fwtool::info(argv[2], std::cout, std::cerr);
    if (argc == 3 && command == "payloads")
        return pyx::fwtool::payloads(argv[2], std::cout, std::cerr);
    std::cerr << "usage: pyx-fwtool info FILE\n"
                 "       pyx-fwtool payloads DIR\n";
    return 2;
}
