#include "FleetCommandLine.h"

#include "text/Decimal.h"

#include <algorithm>

namespace pyx::fleet {

const char kFleetUsage[] =
    "usage: pyx-fleet scan ADDRESSES... [--jobs N] [--json FILE] [--port P] [--updater PATH]\n"
    "       pyx-fleet update ADDRESSES... [--jobs N] [--force] [--json FILE] [--work DIR]\n"
    "                        [--port P] [--updater PATH]\n"
    "ADDRESSES: 192.168.0.10, 192.168.0.10-20, 192.168.0.0/24, @FILE (one a line, # comments)\n";

namespace {

std::optional<int> number(const std::string& s, int min, int max) {
    const auto v = pyx::ParseDecimal(s, min, max);
    return v ? std::optional<int>(int(*v)) : std::nullopt;
}

} // namespace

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
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        const std::string& a = arguments[i];
        auto value = [&]() -> std::optional<std::string> {
            if (i + 1 >= arguments.size() || arguments[i + 1].empty()) {
                fail(a + " needs a value");
                return std::nullopt;
            }
            return arguments[++i];
        };
        if (a == "--jobs") {
            if (const auto v = value()) {
                if (const auto n = number(*v, 1, kMaxJobs))
                    cl.jobs = *n;
                else
                    fail("--jobs: not a number from 1 to " + std::to_string(kMaxJobs) + ": " + *v);
            }
        } else if (a == "--port") {
            if (const auto v = value()) {
                if (const auto n = number(*v, 1, 65535))
                    cl.port = *n;
                else
                    fail("--port: not a port number from 1 to 65535: " + *v);
            }
        } else if (a == "--json") {
            if (const auto v = value()) cl.json = *v;
        } else if (update && a == "--force") {
            cl.force = true;
        } else if (update && a == "--work") {
            if (const auto v = value()) cl.work = *v;
        } else if (a == "--updater") {
            if (const auto v = value()) cl.updater = *v;
        } else if (a.size() > 1 && a[0] == '-' && a[1] == '-') {
            fail("unknown option: " + a);
        } else {
            cl.addresses.push_back(a);
        }
    }
    if (cl.addresses.empty()) fail("no addresses given");
    if (cl.jobs == 0 && !update) cl.jobs = kScanJobs;
    return cl;
}

int defaultUpdateJobs(std::size_t toUpdate, int cores) {
    if (toUpdate == 0) return 1;
    const std::size_t most = std::size_t(std::max(1, cores) * kUpdatesPerCore);
    const std::size_t rounds = (toUpdate + most - 1) / most;
    return int(std::min<std::size_t>((toUpdate + rounds - 1) / rounds, kMaxJobs));
}

} // namespace pyx::fleet
