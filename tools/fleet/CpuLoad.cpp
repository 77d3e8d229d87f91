#include "CpuLoad.h"

#include "fs/BoundedRead.h"

#include <charconv>
#include <string>

#ifdef __linux__
#include <sched.h>
#endif

namespace pyx::fleet {

namespace {

// The fields of one line of /proc/stat after its name.
std::optional<CpuTimes> parseFields(std::string_view text) {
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

} // namespace

std::optional<CpuTimes> parseCpuTimes(std::string_view text) {
    if (text.substr(0, 4) != "cpu ") return std::nullopt;
    text = text.substr(0, text.find('\n'));
    text.remove_prefix(4);
    return parseFields(text);
}

std::optional<CpuTimes> parseCpuTimes(std::string_view text, const std::vector<int>& cpus) {
    if (cpus.empty()) return parseCpuTimes(text);
    CpuTimes sum;
    int found = 0;
    while (!text.empty()) {
        const std::size_t nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
        if (line.substr(0, 3) != "cpu" || line.size() < 5 || line[3] < '0' || line[3] > '9')
            continue;
        line.remove_prefix(3);
        int n = 0;
        const auto [end, ec] = std::from_chars(line.data(), line.data() + line.size(), n);
        if (ec != std::errc() || end == line.data() + line.size() || *end != ' ') continue;
        bool wanted = false;
        for (int c : cpus) wanted = wanted || c == n;
        if (!wanted) continue;
        line.remove_prefix(std::size_t(end - line.data()));
        const auto t = parseFields(line);
        if (!t) return std::nullopt;
        sum.busy += t->busy;
        sum.total += t->total;
        ++found;
    }
    if (found == 0) return std::nullopt;
    return sum;
}

std::vector<int> usableCpus() {
    std::vector<int> cpus;
#ifdef __linux__
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) return cpus;
    for (int c = 0; c < CPU_SETSIZE; ++c)
        if (CPU_ISSET(c, &set)) cpus.push_back(c);
#endif
    return cpus;
}

std::optional<double> busyShare(const CpuTimes& before, const CpuTimes& after) {
    if (after.total <= before.total || after.busy < before.busy) return std::nullopt;
    return double(after.busy - before.busy) / double(after.total - before.total);
}

CpuLoad::CpuLoad() : cpus_(usableCpus()) {}

bool CpuLoad::saturated(double limit) {
    const auto now = std::chrono::steady_clock::now();
    if (last_ && now - lastAt_ < std::chrono::milliseconds(kLookMs)) return lastSaturated_;
    lastAt_ = now;
    lastSaturated_ = false;
    std::string text, why;
    if (ReadFileAtMost("/proc/stat", 1 << 20, text, why, FileKinds::Streams) != ReadOutcome::Read)
        return false;
    const auto times = parseCpuTimes(text, cpus_);
    if (!times) return false;
    const auto before = last_;
    last_ = times;
    if (!before) return false;
    const auto share = busyShare(*before, *times);
    lastSaturated_ = share && *share > limit;
    return lastSaturated_;
}

} // namespace pyx::fleet
