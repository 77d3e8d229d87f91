// The updater's log sink: a line is written when the debug display option is on or the caller
// forces it; a memo of 1000 lines or more is emptied before the next line.
#pragma once

#include "log/Memo.h"

#include <string>

namespace pyx {

class UpdaterLog {
public:
    static constexpr int kMaxLines = 1000;

    explicit UpdaterLog(Memo& memo) : memo_(memo) {}

    void log(const std::string& text, bool force);
    // The same rule with force set; the XPort control writes its lines like this.
    void forced(const std::string& text) { log(text, true); }

    bool debugDisplay() const { return debugDisplay_; }
    void setDebugDisplay(bool on) { debugDisplay_ = on; }
    Memo& memo() { return memo_; }

private:
    Memo& memo_;
    bool debugDisplay_ = false;
};

} // namespace pyx
