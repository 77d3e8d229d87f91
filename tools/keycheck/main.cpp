// pyx-keycheck FILE: checks a deployment keys file; the build runs it on the file it embeds so that
// a broken file stops the build. Prints only the key or line at fault, never a value.
#include "keys/DeploymentKeys.h"

#include <iostream>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: pyx-keycheck FILE\n";
        return 2;
    }
    pyx::DeploymentKeys keys;
    std::string error;
    if (!pyx::DeploymentKeys::load(argv[1], keys, error)) {
        std::cerr << argv[1] << ": " << error << "\n";
        return 1;
    }
    return 0;
}
