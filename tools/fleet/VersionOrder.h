// The order of two firmware version texts ("V2.40R101" after "V2.31R097"): each run of digits
// counts as a number, everything between them as text that must be the same in both.
#pragma once

#include <optional>
#include <string>

namespace pyx::fleet {

// Negative when a is older than b, 0 when they are the same version, positive when a is newer;
// nothing when the two texts do not have the same shape (other letters between the numbers, or
// more or fewer numbers), so that neither can be called the newer one.
std::optional<int> compareVersions(const std::string& a, const std::string& b);

} // namespace pyx::fleet
