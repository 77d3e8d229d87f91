#include "FleetCommandLine.h"

#include "text/Options.h"

#include <algorithm>

namespace pyx::fleet {

const char kFleetUsage[] =
    "usage: pyx-fleet scan ADDRESSES... [--jobs N] [--json FILE] [--port P] [--updater PATH]\n"
    "                      [--expect FILE]\n"
    "       pyx-fleet update ADDRESSES... [--jobs N] [--force] [--json FILE] [--work DIR]\n"
    "                        [--port P] [--updater PATH] [--expect FILE] [--allow-downgrade]\n"
    "                        [--dry-run] [--canary N] [--max-fail N|P%] [--history FILE]\n"
    "ADDRESSES: 192.168.0.10, 192.168.0.10-20, 192.168.0.0/24, @FILE (one a line, # comments)\n";

FleetCommandLine parseFleetCommandLine(const std::vector<std::string>& arguments) {
    FleetCommandLine cl;
    auto fail = [&cl](const std::string& why) {
        if (cl.error.empty()) cl.error = why;
    };
    if (arguments.empty()) {
        fail("no command given");
        return cl;
    }
    if (arguments[0] == "scan") {
        cl.verb = Verb::Scan;
    } else if (arguments[0] == "update") {
        cl.verb = Verb::Update;
    } else {
        fail("unknown command: " + arguments[0]);
        return cl;
    }
    const bool update = cl.verb == Verb::Update;
    OptionReader args({arguments.begin() + 1, arguments.end()});
    constexpr auto kNonEmpty = OptionReader::Empty::IsMissing;
    while (args.next()) {
        std::optional<std::string> v;
        if (args.is("--jobs")) {
            if (const auto n = args.number(1, kMaxJobs)) cl.jobs = int(*n);
        } else if (args.is("--port")) {
            if (const auto n = args.number(1, 65535, "a port number")) cl.port = int(*n);
        } else if (args.is("--json")) {
            if ((v = args.value(kNonEmpty))) cl.json = *v;
        } else if (update && args.is("--force")) {
            cl.force = true;
        } else if (args.is("--expect")) {
            if ((v = args.value(kNonEmpty))) cl.expect = *v;
        } else if (update && args.is("--allow-downgrade")) {
            cl.allowDowngrade = true;
        } else if (update && args.is("--dry-run")) {
            cl.dryRun = true;
        } else if (update && args.is("--canary")) {
            if (const auto n = args.number(1, 65535)) cl.brake.canary = int(*n);
        } else if (update && args.is("--max-fail")) {
            if ((v = args.value(kNonEmpty)) && !parseMaxFail(*v, cl.brake))
                args.fail("--max-fail: not a count from 1 or a percent from 0% to 100%: " + *v);
        } else if (update && args.is("--history")) {
            if ((v = args.value(kNonEmpty))) cl.history = *v;
        } else if (update && args.is("--work")) {
            if ((v = args.value(kNonEmpty))) cl.work = *v;
        } else if (args.is("--updater")) {
            if ((v = args.value(kNonEmpty))) cl.updater = *v;
        } else if (args.isOption()) {
            args.unknown();
        } else {
            cl.addresses.push_back(args.current());
        }
    }
    if (args.failed()) fail(args.error());
    if (cl.addresses.empty()) fail("no addresses given");
    if (cl.jobs == 0 && !update) cl.jobs = kScanJobs;
    return cl;
}

} // namespace pyx::fleet
