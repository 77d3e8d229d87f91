#include "log/ChipLog.h"

namespace pyx {

void ChipLog::log(const std::string& text) {
    if (memo_.lineCount() >= kMaxLines) memo_.clear();
    // Each piece before a line feed is a line (a carriage return before it stays in the piece);
    // what follows the last line feed, possibly nothing, is the last line.
    std::size_t from = 0;
    for (;;) {
        const std::size_t lf = text.find('\n', from);
        if (lf == std::string::npos) break;
        memo_.appendLine(text.substr(from, lf - from));
        from = lf + 1;
    }
    memo_.appendLine(text.substr(from));
}

} // namespace pyx
