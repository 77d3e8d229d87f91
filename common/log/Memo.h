// The multi-line log memo of a main window, as the log sinks see it. The GUI implements it with
// its text widget; tests and unattended runs use MemoRecorder.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace pyx {

class Memo {
public:
    virtual ~Memo() = default;
    virtual int lineCount() const = 0;
    virtual void clear() = 0;
    // Appends one line (UTF-8, no line feed) and keeps the newest line in view.
    virtual void appendLine(const std::string& line) = 0;
};

// Keeps the lines in memory, and passes every appended line on to an optional listener
// (standard output, a log file) that clearing does not affect.
class MemoRecorder : public Memo {
public:
    int lineCount() const override { return int(lines_.size()); }
    void clear() override {
        lines_.clear();
        ++clears_;
    }
    void appendLine(const std::string& line) override {
        lines_.push_back(line);
        all_.push_back(line);
        if (listener_) listener_(line);
    }

    const std::vector<std::string>& lines() const { return lines_; }
    // Every line ever appended, across clears.
    const std::vector<std::string>& history() const { return all_; }
    int clears() const { return clears_; }
    bool contains(const std::string& line) const;
    void setListener(std::function<void(const std::string&)> l) { listener_ = std::move(l); }

private:
    std::vector<std::string> lines_;
    std::vector<std::string> all_;
    int clears_ = 0;
    std::function<void(const std::string&)> listener_;
};

} // namespace pyx
