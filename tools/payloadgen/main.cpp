// pyx-payloadgen OUTDIR: writes the payloads that the build embeds in the programs.
#include "payloadgen/Payloads.h"

#include <iostream>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: pyx-payloadgen OUTDIR\n";
        return 2;
    }
    std::string error;
    if (!pyx::payload::writeFiles(argv[1], pyx::payload::allFiles(), error)) {
        std::cerr << "pyx-payloadgen: " << error << "\n";
        return 1;
    }
    return 0;
}
