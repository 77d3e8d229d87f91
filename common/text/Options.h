// The "--name value" and "--flag" arguments of the tools and benchmarks, read one at a time:
//
//     pyx::OptionReader args(argc, argv);
//     while (args.next()) {
//         if (args.is("--fast"))
//             fast = true;
//         else if (args.is("--port")) {
//             if (const auto p = args.number(1, 65535)) port = int(*p);
//         } else
//             args.unknown();
//     }
//     if (args.failed()) ... args.error() ...
//
// Reading stops at the first error, whose text names the argument and what is wrong with it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pyx {

class OptionReader {
public:
    // The arguments after the program's name.
    explicit OptionReader(std::vector<std::string> arguments);
    OptionReader(int argc, const char* const* argv);

    // Moves to the next argument (past the value of the current option, if it took one); false
    // at the end and once an error was found.
    bool next();
    const std::string& current() const { return args_[at_]; }
    bool is(std::string_view name) const { return current() == name; }
    // Whether the current argument has the form of an option: "--" and whatever follows.
    bool isOption() const { return current().size() >= 2 && current().compare(0, 2, "--") == 0; }

    // Whether an empty value counts as a value or as none given.
    enum class Empty { IsAValue, IsMissing };
    // The current option's value, the argument after it (whatever it looks like); nothing, and
    // the error "--name needs a value", when there is none.
    std::optional<std::string> value(Empty empty = Empty::IsAValue);
    // The value as decimal digits within [min, max] (ParseDecimal); nothing, and the error
    // "--name: not <what> from <min> to <max>: <value>", when it is not (an empty value: as
    // none given).
    std::optional<long long> number(long long min, long long max,
                                    std::string_view what = "a number");

    // The error "unknown option: <argument>".
    void unknown() { fail("unknown option: " + current()); }
    // An error of the caller's own (the first error is kept).
    void fail(std::string text);

    bool failed() const { return !error_.empty(); }
    const std::string& error() const { return error_; }

private:
    std::vector<std::string> args_;
    std::size_t at_ = 0;   // the current argument
    std::size_t next_ = 0; // the one next() moves to
    std::string error_;
};

} // namespace pyx
