// The chip updater's log sink: every text is written, split at its line feeds; a memo of 250
// lines or more is emptied first.
#pragma once

#include "log/Memo.h"

#include <string>

namespace pyx {

class ChipLog {
public:
    static constexpr int kMaxLines = 250;

    explicit ChipLog(Memo& memo) : memo_(memo) {}

    void log(const std::string& text);
    Memo& memo() { return memo_; }

private:
    Memo& memo_;
};

} // namespace pyx
