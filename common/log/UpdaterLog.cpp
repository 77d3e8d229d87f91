#include "log/UpdaterLog.h"

namespace pyx {

void UpdaterLog::log(const std::string& text, bool force) {
    if (!debugDisplay_ && !force) return;
    if (memo_.lineCount() >= kMaxLines) memo_.clear();
    memo_.appendLine(text);
}

} // namespace pyx
