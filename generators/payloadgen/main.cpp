// pyx-payloadgen OUTDIR: writes the payloads that the build embeds in the programs.
// pyx-payloadgen --firmware ROM_VERSION CHIP_VERSION OUTDIR: writes control.mot and chip.hex of
// the generated shape with other version texts (a test build carries them as given firmware).
// pyx-payloadgen --source FILE: writes the source of library pyxfirmware, the generated firmware
// files embedded (image/GeneratedFirmware.h).
#include "payloadgen/Payloads.h"

#include <filesystem>
#include <iostream>
#include <string>

namespace {

int written(bool ok, const std::string& error) {
    if (ok) return 0;
    std::cerr << "pyx-payloadgen: " << error << "\n";
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    namespace pl = pyx::payload;
    std::string error;
    if (argc == 5 && std::string(argv[1]) == "--firmware") {
        const bool ok = pyx::writeChangedFiles(argv[4],
                                               {{"control.mot", pl::controlFirmwareMot(argv[2])},
                                                {"chip.hex", pl::chipFirmwareHex(argv[3])}},
                                               error);
        return written(ok, error);
    }
    if (argc == 3 && std::string(argv[1]) == "--source") {
        const std::filesystem::path file(argv[2]);
        const bool ok = pyx::writeChangedFiles(file.parent_path().string(),
                                               {{file.filename().string(), pl::firmwareSource()}},
                                               error);
        return written(ok, error);
    }
    if (argc != 2) {
        std::cerr << "usage: pyx-payloadgen OUTDIR\n"
                     "       pyx-payloadgen --firmware ROM_VERSION CHIP_VERSION OUTDIR\n"
                     "       pyx-payloadgen --source FILE\n";
        return 2;
    }
    return written(pyx::writeChangedFiles(argv[1], pl::allFiles(), error), error);
}
