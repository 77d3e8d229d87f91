// The largest font size, up to the one wanted, at which a text fits its place.
#pragma once

#include <functional>

namespace pyx::updater {

// Steps down from wanted to smallest; the first size for which fits(size) holds, or smallest.
int FittingSize(int wanted, int smallest, const std::function<bool(int)>& fits);

} // namespace pyx::updater
