// The speed codes of the XPort's serial channel, as the engine keeps them (the speed at which the
// R/W was found, the speed last set) and turns them into the XPort's record and a bit rate.
#pragma once

namespace pyx {

enum LinkSpeed : int {
    kSpeed9600 = 0,
    kSpeed19200 = 1, // the boot link
    kSpeed38400 = 2,
    kSpeed57600 = 3,
    kSpeed115200 = 4, // the R/W application's
};

} // namespace pyx
