#include "log/Memo.h"

#include <algorithm>

namespace pyx {

bool MemoRecorder::contains(const std::string& line) const {
    return std::find(all_.begin(), all_.end(), line) != all_.end();
}

} // namespace pyx
