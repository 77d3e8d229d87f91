// The lines of the list files pyx-fleet reads (address lists, inventories): each line without
// its comment (from #) and the blanks at its ends; empty lines are left out.
#pragma once

#include "text/Trim.h"

#include <string>

namespace pyx::fleet {

// Calls take(line, lineNumber) for each line that holds something, from the first; stops when
// take returns false, and returns false then.
template <typename Take>
bool forEachListLine(const std::string& text, Take take) {
    std::size_t start = 0;
    for (int lineNo = 1; start <= text.size(); ++lineNo) {
        auto end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 1;
        if (const auto hash = line.find('#'); hash != std::string::npos) line.resize(hash);
        line = TrimSpace(line);
        if (line.empty()) continue;
        if (!take(line, lineNo)) return false;
    }
    return true;
}

} // namespace pyx::fleet
