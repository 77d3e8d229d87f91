#include "ProgressView.h"

#include "FleetModel.h"

#include <algorithm>

namespace pyx::fleet {

void ProgressView::set(std::size_t device, Ipv4 address, const std::string& stage, int percent,
                       double seconds) {
    if (rows_.size() <= device) rows_.resize(device + 1);
    Row& r = rows_[device];
    const bool changed = !r.used || r.stage != stage;
    const int quarter = percent < 0 ? -1 : percent / 25;
    const bool advanced = changed || quarter > r.quarter;
    r.used = true;
    r.address = address;
    r.stage = stage;
    // A stage's first line stands for its first quarter.
    r.quarter = changed ? std::max(quarter, 0) : std::max(r.quarter, quarter);
    r.text = progressLine(address, stage, percent, seconds);
    if (terminal_) {
        if (changed) redraw();
    } else if (advanced) {
        std::fprintf(out_, "%s\n", r.text.c_str());
        std::fflush(out_);
    }
}

void ProgressView::redraw() {
    if (!terminal_) return;
    if (drawn_) std::fprintf(out_, "\033[%zuA", drawn_);
    drawn_ = 0;
    for (const Row& r : rows_) {
        if (!r.used) continue;
        std::fprintf(out_, "\r\033[K%s\n", r.text.c_str());
        ++drawn_;
    }
    std::fflush(out_);
}

void ProgressView::message(const std::string& text) {
    std::fprintf(out_, "%s\n", text.c_str());
    std::fflush(out_);
    drawn_ = 0; // the block starts again below the message
    redraw();
}

} // namespace pyx::fleet
