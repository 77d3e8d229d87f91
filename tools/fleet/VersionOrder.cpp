#include "VersionOrder.h"

#include <cctype>

namespace pyx::fleet {

namespace {

bool digit(char c) {
    return std::isdigit(static_cast<unsigned char>(c)) != 0;
}

// The run of digits or of other characters that starts at i.
std::string run(const std::string& s, std::size_t& i) {
    const bool digits = digit(s[i]);
    const std::size_t start = i;
    while (i < s.size() && digit(s[i]) == digits) ++i;
    return s.substr(start, i - start);
}

// Two runs of digits as numbers, however many leading zeros either has.
int compareNumbers(std::string a, std::string b) {
    auto strip = [](std::string& s) {
        const std::size_t nz = s.find_first_not_of('0');
        s.erase(0, nz == std::string::npos ? s.size() : nz);
    };
    strip(a);
    strip(b);
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    return a.compare(b) < 0 ? -1 : a.compare(b) > 0 ? 1 : 0;
}

} // namespace

std::optional<int> compareVersions(const std::string& a, const std::string& b) {
    std::size_t i = 0, j = 0;
    int order = 0;
    while (i < a.size() && j < b.size()) {
        const bool numbers = digit(a[i]);
        if (numbers != digit(b[j])) return std::nullopt;
        const std::string x = run(a, i), y = run(b, j);
        if (!numbers) {
            if (x != y) return std::nullopt;
        } else if (order == 0) {
            order = compareNumbers(x, y);
        }
    }
    if (i < a.size() || j < b.size()) return std::nullopt;
    return order;
}

} // namespace pyx::fleet
