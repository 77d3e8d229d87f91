#include "CpuLoad.h"

#include "fs/BoundedRead.h"

#include <charconv>
#include <string>

namespace pyx::fleet {

std::optional<CpuTimes> parseCpuTimes(std::string_view text) {
    if (text.substr(0, 4) != "cpu ") return std::nullopt;
    text = text.substr(0, text.find('\n'));
    text.remove_prefix(4);
    CpuTimes t;
    int field = 0;
    while (!text.empty()) {
        while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
        if (text.empty()) break;
        std::uint64_t v = 0;
        const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
        if (ec != std::errc()) return std::nullopt;
        text.remove_prefix(std::size_t(end - text.data()));
        // user nice system idle iowait irq softirq steal (guest times are in user already)
        if (field < 8) {
            t.total += v;
            if (field != 3 && field != 4) t.busy += v;
        }
        ++field;
    }
    if (field < 4) return std::nullopt;
    return t;
}

std::optional<double> busyShare(const CpuTimes& before, const CpuTimes& after) {
    if (after.total <= before.total || after.busy < before.busy) return std::nullopt;
    return double(after.busy - before.busy) / double(after.total - before.total);
}

bool CpuLoad::saturated(double limit) {
    std::string text, why;
    if (ReadFileAtMost("/proc/stat", 1 << 20, text, why, FileKinds::Streams) != ReadOutcome::Read)
        return false;
    const auto now = parseCpuTimes(text);
    if (!now) return false;
    const auto before = last_;
    last_ = now;
    if (!before) return false;
    const auto share = busyShare(*before, *now);
    return share && *share > limit;
}

} // namespace pyx::fleet
