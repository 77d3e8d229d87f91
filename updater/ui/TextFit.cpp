#include "TextFit.h"

namespace pyx::updater {

int FittingSize(int wanted, int smallest, const std::function<bool(int)>& fits) {
    for (int size = wanted; size > smallest; --size)
        if (fits(size)) return size;
    return smallest;
}

} // namespace pyx::updater
