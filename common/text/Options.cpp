#include "Options.h"

#include "Decimal.h"

namespace pyx {

OptionReader::OptionReader(std::vector<std::string> arguments) : args_(std::move(arguments)) {}

OptionReader::OptionReader(int argc, const char* const* argv)
    : args_(argc > 1 ? argv + 1 : argv, argc > 1 ? argv + argc : argv) {}

bool OptionReader::next() {
    if (failed() || next_ >= args_.size()) return false;
    at_ = next_++;
    return true;
}

std::optional<std::string> OptionReader::value(Empty empty) {
    const std::size_t v = at_ + 1;
    if (v >= args_.size() || (empty == Empty::IsMissing && args_[v].empty())) {
        fail(current() + " needs a value");
        return std::nullopt;
    }
    next_ = v + 1;
    return args_[v];
}

std::optional<long long> OptionReader::number(long long min, long long max,
                                              std::string_view what) {
    const auto text = value(Empty::IsMissing); // no empty text is a number
    if (!text) return std::nullopt;
    const auto n = ParseDecimal(*text, min, max);
    if (!n)
        fail(current() + ": not " + std::string(what) + " from " + std::to_string(min) + " to " +
             std::to_string(max) + ": " + *text);
    return n;
}

void OptionReader::fail(std::string text) {
    if (error_.empty()) error_ = std::move(text);
}

} // namespace pyx
