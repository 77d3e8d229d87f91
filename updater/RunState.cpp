#include "RunState.h"

namespace pyx::updater {

bool RunState::begin() {
    if (running_) return false;
    running_ = true;
    return true;
}

void RunState::end() {
    running_ = false;
}

bool RunState::mayClose(CloseOrigin origin) const {
    return origin == CloseOrigin::Program || !running();
}

} // namespace pyx::updater
