// Address lists as a person types them, including the mistakes that must stop the run.
#include "AddressList.h"
#include "CpuLoad.h"
#include "FleetCommandLine.h"

#include <gtest/gtest.h>

#include <map>

namespace {

using namespace pyx::fleet;

std::vector<std::string> texts(const AddressList& l) {
    std::vector<std::string> out;
    for (Ipv4 a : l.addresses) out.push_back(ipv4Text(a));
    return out;
}

struct ListCase {
    std::vector<std::string> items;
    std::vector<std::string> expected; // ascending, each once
    std::string error;                 // a part the error must contain; empty: no error
};

void PrintTo(const ListCase& c, std::ostream* os) {
    for (const auto& i : c.items) *os << i << ' ';
}

class Lists : public ::testing::TestWithParam<ListCase> {};

TEST_P(Lists, ExpandOrNameTheBadItem) {
    const ListCase& c = GetParam();
    const std::map<std::string, std::string> files{
        {"line.txt", "# line 3\n192.168.3.10\n\n192.168.3.11-12  # spares\r\n192.168.3.10\n"},
        {"bad.txt", "192.168.3.10\n192.168.3.300\n"},
    };
    const AddressList l = expandAddresses(c.items, [&](const std::string& p) {
        const auto it = files.find(p);
        return it == files.end() ? std::nullopt : std::optional<std::string>(it->second);
    });
    if (c.error.empty()) {
        EXPECT_EQ(l.error, "");
        EXPECT_EQ(texts(l), c.expected);
    } else {
        EXPECT_NE(l.error.find(c.error), std::string::npos) << l.error;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, Lists,
    ::testing::Values(
        ListCase{{"10.0.0.5"}, {"10.0.0.5"}, ""},
        ListCase{{"10.0.0.5", "10.0.0.4", "10.0.0.5"}, {"10.0.0.4", "10.0.0.5"}, ""},
        ListCase{
            {"10.0.0.250-255"},
            {"10.0.0.250", "10.0.0.251", "10.0.0.252", "10.0.0.253", "10.0.0.254", "10.0.0.255"},
            ""},
        ListCase{{"10.0.0.7-7"}, {"10.0.0.7"}, ""},
        // host addresses only: network and broadcast left out
        ListCase{{"127.0.0.0/30"}, {"127.0.0.1", "127.0.0.2"}, ""},
        ListCase{
            {"127.0.0.9/29"},
            {"127.0.0.9", "127.0.0.10", "127.0.0.11", "127.0.0.12", "127.0.0.13", "127.0.0.14"},
            ""},
        ListCase{{"10.1.1.1/32"}, {"10.1.1.1"}, ""},
        ListCase{{"10.1.1.0/31"}, {"10.1.1.0", "10.1.1.1"}, ""},
        ListCase{{"@line.txt", "192.168.3.9-10"},
                 {"192.168.3.9", "192.168.3.10", "192.168.3.11", "192.168.3.12"},
                 ""},
        ListCase{{"10.0.0.256"}, {}, "10.0.0.256"}, ListCase{{"10.0.0"}, {}, "10.0.0"},
        ListCase{{"10.0.0.1.2"}, {}, "10.0.0.1.2"}, ListCase{{"10.0.0.-1"}, {}, "10.0.0.-1"},
        ListCase{{"10.0.0.+1"}, {}, "10.0.0.+1"}, ListCase{{"host.example"}, {}, "host.example"},
        ListCase{{"10.0.0.9-3"}, {}, "10.0.0.9-3"}, ListCase{{"10.0.0.9-256"}, {}, "10.0.0.9-256"},
        ListCase{{"10.0.0.0/33"}, {}, "10.0.0.0/33"}, ListCase{{"10.0.0.0/"}, {}, "10.0.0.0/"},
        ListCase{{"10.0.0.0/8"}, {}, "10.0.0.0/8"}, // a typing error, not 16 million R/Ws
        ListCase{{"10.0.0.1", "@"}, {}, "@"}, ListCase{{"@missing.txt"}, {}, "missing.txt"},
        ListCase{{"@bad.txt"}, {}, "bad.txt:2: not an IPv4 address: 192.168.3.300"}));

struct ArgsCase {
    std::vector<std::string> args;
    std::string error; // a part of the usage error; empty: none
    int jobs = 0;
};

void PrintTo(const ArgsCase& c, std::ostream* os) {
    for (const auto& a : c.args) *os << a << ' ';
}

class Args : public ::testing::TestWithParam<ArgsCase> {};

TEST_P(Args, ParsedOrRefused) {
    const ArgsCase& c = GetParam();
    const FleetCommandLine cl = parseFleetCommandLine(c.args);
    if (c.error.empty()) {
        EXPECT_EQ(cl.error, "");
        EXPECT_EQ(cl.jobs, c.jobs);
    } else {
        EXPECT_NE(cl.error.find(c.error), std::string::npos) << cl.error;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, Args,
    ::testing::Values(ArgsCase{{"scan", "10.0.0.1"}, "", kScanJobs},
                      ArgsCase{{"update", "10.0.0.1"}, "", 0},
                      ArgsCase{{"update", "10.0.0.1", "--jobs", "3", "--force"}, "", 3},
                      ArgsCase{{"scan", "--force", "10.0.0.1"}, "--force"},
                      ArgsCase{{"scan", "10.0.0.1", "--jobs", "0"}, "--jobs"},
                      ArgsCase{{"scan", "10.0.0.1", "--jobs"}, "--jobs needs a value"},
                      ArgsCase{{"update", "10.0.0.1", "--port", "70000"}, "70000"},
                      ArgsCase{{"update"}, "no addresses"}, ArgsCase{{}, "no command"},
                      ArgsCase{{"erase", "10.0.0.1"}, "erase"}));

// The default parallel updates: within what the cores carry, spread evenly over the rounds.
TEST(DefaultUpdateJobs, EvenRoundsWithinWhatTheCoresCarry) {
    struct Case {
        std::size_t devices;
        int cores, jobs;
    } cases[] = {
        {1, 2, 1},     {10, 2, 10},   {34, 2, 34}, {35, 2, 18}, // two rounds of 18 and 17
        {100, 2, 34},  {100, 1, 17},  {100, 4, 50}, {100, 8, 100},
        {1000, 64, kMaxJobs}, {0, 2, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(defaultUpdateJobs(c.devices, c.cores), c.jobs)
            << c.devices << " R/Ws on " << c.cores << " cores";
    }
}

// The processors' busy share from two looks at /proc/stat: idle and iowait are idle, the rest
// (steal included, guest excluded as counted in user) busy.
TEST(CpuLoad, BusyShareBetweenTwoLooks) {
    const auto a = parseCpuTimes("cpu  100 0 50 800 50 0 0 0 7 0\ncpu0 1 2 3 4\n");
    const auto b = parseCpuTimes("cpu  190 0 95 810 55 0 0 0 9 0\n");
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->busy, 150u);
    EXPECT_EQ(a->total, 1000u);
    EXPECT_DOUBLE_EQ(*busyShare(*a, *b), 135.0 / 150.0);
    EXPECT_FALSE(busyShare(*a, *a)); // no time passed
    for (const char* bad : {"", "cpu0 1 2 3 4\n", "cpu  1 x 3 4\n", "cpu  1 2\n"})
        EXPECT_FALSE(parseCpuTimes(bad)) << bad;
}

} // namespace
