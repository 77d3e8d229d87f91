// pyx-payloadgen OUTDIR: writes the payloads that the build embeds in the programs.
// pyx-payloadgen --firmware ROM_VERSION CHIP_VERSION OUTDIR: writes control.mot and chip.hex of
// the generated shape with other version texts (a test build carries them as given firmware).
#include "payloadgen/Payloads.h"

#include <iostream>
#include <string>

int main(int argc, char** argv) {
    std::string error;
    if (argc == 5 && std::string(argv[1]) == "--firmware") {
        const pyx::payload::PayloadFile files[] = {
            {"control.mot", pyx::payload::controlFirmwareMot(argv[2])},
            {"chip.hex", pyx::payload::chipFirmwareHex(argv[3])}};
        if (pyx::payload::writeFiles(argv[4], {std::begin(files), std::end(files)}, error))
            return 0;
        std::cerr << "pyx-payloadgen: " << error << "\n";
        return 1;
    }
    if (argc != 2) {
        std::cerr << "usage: pyx-payloadgen OUTDIR\n"
                     "       pyx-payloadgen --firmware ROM_VERSION CHIP_VERSION OUTDIR\n";
        return 2;
    }
    if (!pyx::payload::writeFiles(argv[1], pyx::payload::allFiles(), error)) {
        std::cerr << "pyx-payloadgen: " << error << "\n";
        return 1;
    }
    return 0;
}
