// The program's resources that vouch for the firmware it carries (resources/PyxPayloads.cmake):
// the signed manifest of the pair, the trusted keys and the chip firmware the chip updater holds.
#pragma once

#include "SignedImage.h"

namespace pyx::updater {

// Empty texts for what the program does not hold; the check then refuses every run.
CarriedSigning carriedSigning();

} // namespace pyx::updater
