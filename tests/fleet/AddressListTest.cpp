// Address lists as a person types them, including the mistakes that must stop the run.
#include "AddressList.h"
#include "CpuLoad.h"
#include "JobBudget.h"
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
        {"empty.txt", ""},
        {"comments.txt", "# line 4, not yet\n\n   # spares\n"},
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
        ListCase{{"@bad.txt"}, {}, "bad.txt:2: not an IPv4 address: 192.168.3.300"},
        ListCase{{"@empty.txt"}, {}, "no address given"},
        ListCase{{"@comments.txt"}, {}, "no address given"}, ListCase{{}, {}, "no address given"}));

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

// The default parallel updates: what half the processors and half the available memory carry
// at a run's cost, no more than the R/Ws, never none.
TEST(JobBudget, AsManyAsHalfTheProcessorsAndHalfTheMemoryCarry) {
    struct Case {
        const char* what;
        std::size_t devices;
        int cores;
        double availableMb;
        RunCost cost;
        int jobs;
    } cases[] = {
        {"100 R/Ws on a 2-core laptop: one round", 100, 2, 8000, kMeasuredRunCost, 100},
        {"1000 on 2 cores: the processors", 1000, 2, 16000, {0.007, 32}, 142},
        {"1000 on 2 cores, 8 GB available: the memory", 1000, 2, 8000, {0.007, 32}, 125},
        {"1000 on 2 cores, little memory", 1000, 2, 1600, {0.007, 32}, 25},
        {"memory not known: the processors only", 1000, 2, 0, {0.007, 32}, 142},
        {"runs measured dearer", 1000, 2, 16000, {0.05, 32}, 20},
        {"a large machine: the ceiling", 5000, 64, 64000, {0.007, 32}, kMaxJobs},
        {"one R/W", 1, 2, 8000, kMeasuredRunCost, 1},
        {"nothing to update", 0, 2, 8000, kMeasuredRunCost, 1},
        {"a machine with no room still runs one", 10, 1, 10, {1.0, 32}, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(jobsFor(c.devices, {c.cores, c.availableMb}, c.cost, kMaxJobs), c.jobs)
            << c.what;
}

// What the ended runs cost: their processor time over their seconds, a peak of two processes.
TEST(JobBudget, TheEndedRunsSetTheCost) {
    const RunCost given{0.007, 32};
    const RunCost none = measuredCost(given, 0, 0, 0, 0);
    EXPECT_DOUBLE_EQ(none.cpuShare, 0.007);
    EXPECT_DOUBLE_EQ(none.peakMb, 32);
    const RunCost ten = measuredCost(given, 10, 2.6, 260, 15);
    EXPECT_DOUBLE_EQ(ten.cpuShare, 0.01);
    EXPECT_DOUBLE_EQ(ten.peakMb, 30);
    EXPECT_DOUBLE_EQ(measuredCost(given, 10, 2.6, 260, 0).peakMb, 32);
    EXPECT_EQ(parseAvailableMb("MemTotal:  2048 kB\nMemAvailable:    1048576 kB\n"), 1024.0);
    for (const char* bad : {"", "MemTotal: 1 kB\n", "MemAvailable: x kB\n", "XMemAvailable: 1 kB"})
        EXPECT_FALSE(parseAvailableMb(bad)) << bad;
}

// Under taskset the processors' share is that of the processors the program may use.
TEST(CpuLoad, TheUsableProcessorsOnly) {
    const char* stat = "cpu  300 0 0 300 0 0 0 0 0 0\n"
                       "cpu0 100 0 0 0 0 0 0 0 0 0\n"
                       "cpu1 100 0 0 0 0 0 0 0 0 0\n"
                       "cpu12 100 0 0 300 0 0 0 0 0 0\n"
                       "intr 5 6 7\n";
    const auto two = parseCpuTimes(stat, {0, 1});
    ASSERT_TRUE(two);
    EXPECT_EQ(two->busy, 200u);
    EXPECT_EQ(two->total, 200u);
    const auto other = parseCpuTimes(stat, {12});
    ASSERT_TRUE(other);
    EXPECT_EQ(other->busy, 100u);
    EXPECT_EQ(other->total, 400u);
    const auto all = parseCpuTimes(stat, {});
    ASSERT_TRUE(all);
    EXPECT_EQ(all->total, 600u);
    EXPECT_FALSE(parseCpuTimes(stat, {3}));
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
