// The terminal lines of a running fleet update: one line per device (address, stage, percent,
// elapsed). On a terminal the block of lines is redrawn in place; otherwise a plain line is
// written whenever a device's stage changes and at each quarter of a stage's percent.
#pragma once

#include "AddressList.h"

#include <cstdio>
#include <string>
#include <vector>

namespace pyx::fleet {

class ProgressView {
public:
    ProgressView(std::FILE* out, bool terminal) : out_(out), terminal_(terminal) {}

    // Sets device's line (devices are numbered by the caller, 0 up); stage changes (and as plain
    // lines, each quarter of the percent) are written at once, the rest at the next redraw().
    void set(std::size_t device, Ipv4 address, const std::string& stage, int percent,
             double seconds);
    void redraw();
    // A message of its own between the progress lines.
    void message(const std::string& text);

private:
    struct Row {
        bool used = false;
        Ipv4 address = 0;
        std::string stage;
        int quarter = -1; // of the stage's percent last written as a plain line
        std::string text;
    };
    std::FILE* out_;
    bool terminal_;
    std::vector<Row> rows_;
    std::size_t drawn_ = 0;
};

} // namespace pyx::fleet
