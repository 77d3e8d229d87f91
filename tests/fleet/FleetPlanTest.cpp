// What pyx-fleet must leave alone: an R/W newer than what the updater carries, an address where
// another device than the site's inventory lists answers; and the plan a dry run shows.
#include "FleetCommandLine.h"
#include "FleetModel.h"
#include "History.h"
#include "Inventory.h"
#include "VersionOrder.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>

#ifndef Q_OS_WIN
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

using namespace pyx::fleet;

const Carried kCarried{"V2.40R101", "V2.40C101"};

TEST(FleetVersions, ComparedNumberByNumber) {
    struct Case {
        const char *a, *b;
        std::optional<int> order;
    } const cases[] = {
        {"V2.40R101", "V2.40R101", 0},
        {"V2.31R097", "V2.40R101", -1},
        {"V2.40R102", "V2.40R101", 1},
        {"V2.100R001", "V2.99R999", 1}, // as numbers, not as text
        {"V3.00R000", "V2.99R999", 1},  // the first number that differs decides
        {"V2.40R0101", "V2.40R101", 0}, // leading zeros count for nothing
        {"V2.40C101", "V2.40R101", std::nullopt}, // other letters: no order
        {"V2.40R101", "V2.40R101a", std::nullopt},
        {"V2.40", "V2.40R101", std::nullopt},
        {"", "V2.40R101", std::nullopt},
        {"\xFF\xFF", "V2.40R101", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(compareVersions(c.a, c.b), c.order) << c.a << " / " << c.b;
        if (c.order) {
            EXPECT_EQ(compareVersions(c.b, c.a), -*c.order) << c.b << " / " << c.a;
        }
    }
}

DeviceScan rw(std::optional<std::string> rom, std::optional<std::string> chip,
              std::string mac = "00-20-4A-00-00-02") {
    DeviceScan d;
    d.address = 0x7F000002;
    d.xport.answered = true;
    d.xport.mac = std::move(mac);
    d.rom = std::move(rom);
    d.chip = std::move(chip);
    return d;
}

DeviceScan expecting(DeviceScan d, std::string mac) {
    d.expectedMac = std::move(mac);
    return d;
}

// Neither --force nor anything but --allow-downgrade writes a newer R/W, and nothing writes a
// device the inventory does not name for its address.
TEST(FleetPlan, NewerAndMismatchedAreLeftAlone) {
    struct Case {
        DeviceScan device;
        ScanState state;
        Plan plan, forced, downgrade;
    } const cases[] = {
        {rw("V2.50R120", "V2.50C120"), ScanState::Newer, Plan::SkipNewer, Plan::SkipNewer,
         Plan::Plain},
        // either part newer: the update would write it back
        {rw("V2.40R101", "V2.41C101"), ScanState::Newer, Plan::SkipNewer, Plan::SkipNewer,
         Plan::Plain},
        {rw("V2.41R101", "V2.31C097"), ScanState::Newer, Plan::SkipNewer, Plan::SkipNewer,
         Plan::Plain},
        {rw("V2.41R101", std::nullopt), ScanState::Newer, Plan::SkipNewer, Plan::SkipNewer,
         Plan::Plain},
        // a version of another shape cannot be called newer: it is updated as today
        {rw("X9.99Z999", "V2.40C101"), ScanState::Outdated, Plan::Plain, Plan::Plain,
         Plan::Plain},
        {rw("V2.31R097", std::nullopt), ScanState::ChipNotAnswering, Plan::Plain, Plan::Plain,
         Plan::Plain},
        {expecting(rw("V2.31R097", "V2.31C097"), "00-20-4A-00-00-02"), ScanState::Outdated,
         Plan::Plain, Plan::Plain, Plan::Plain},
        {expecting(rw("V2.31R097", "V2.31C097"), "00-20-4A-00-00-03"), ScanState::MacMismatch,
         Plan::Mismatch, Plan::Mismatch, Plan::Mismatch},
        // an address the inventory does not list, and an XPort whose identity did not come
        {expecting(rw("V2.31R097", "V2.31C097"), ""), ScanState::MacMismatch, Plan::Mismatch,
         Plan::Mismatch, Plan::Mismatch},
        {expecting(rw("V2.31R097", "V2.31C097", ""), "00-20-4A-00-00-02"),
         ScanState::MacMismatch, Plan::Mismatch, Plan::Mismatch, Plan::Mismatch},
        {expecting(rw(std::nullopt, std::nullopt), "00-20-4A-00-00-03"), ScanState::MacMismatch,
         Plan::Mismatch, Plan::Mismatch, Plan::Mismatch},
    };
    for (const Case& c : cases) {
        const ScanState s = classify(c.device, kCarried);
        SCOPED_TRACE(std::string(stateName(c.state)) + " " + c.device.rom.value_or("-"));
        EXPECT_EQ(s, c.state);
        EXPECT_EQ(planFor(s, false), c.plan);
        EXPECT_EQ(planFor(s, true), c.forced);
        EXPECT_EQ(planFor(s, false, true), c.downgrade);
    }
}

TEST(FleetPlan, DryRunPlanNamesActionAndReason) {
    DeviceScan absent;
    absent.address = 0x7F000009;
    DeviceScan busy = rw(std::nullopt, std::nullopt);
    busy.busy = "in use by PYXFWUpdateLAN (pid 42)";
    const std::vector<DeviceScan> devices = {
        rw("V2.31R097", "V2.31C097"),
        rw("V2.40R101", "V2.40C101"),
        rw("V2.50R120", "V2.50C120"),
        rw(std::nullopt, std::nullopt),
        expecting(rw("V2.31R097", "V2.31C097", "00-20-4A-00-00-07"), "00-20-4A-00-00-02"),
        busy,
        absent,
    };
    const QJsonArray plan = planJson(devices, kCarried, false, false);
    ASSERT_EQ(plan.size(), 7);
    const QJsonObject first = plan[0].toObject();
    EXPECT_EQ(first.keys(), (QStringList{"action", "address", "chip_version", "mac", "reason",
                                         "rom_version", "state"}));
    struct Row {
        const char *state, *action;
        const char* reasonHas;
    } const rows[] = {
        {"outdated", "normal", "outdated"},
        {"current", "skip", "current"},
        {"newer", "skip", "--allow-downgrade"},
        {"no-application", "rewrite", "no-application"},
        {"mac-mismatch", "refuse", "expected MAC 00-20-4A-00-00-02, the XPort answered "
                                   "00-20-4A-00-00-07"},
        {"busy", "refuse", "pid 42"},
        {"no-answer", "skip", "no answer"},
    };
    for (int i = 0; i < 7; ++i) {
        const QJsonObject o = plan[i].toObject();
        SCOPED_TRACE(i);
        EXPECT_EQ(o["state"].toString(), rows[i].state);
        EXPECT_EQ(o["action"].toString(), rows[i].action);
        EXPECT_TRUE(o["reason"].toString().contains(rows[i].reasonHas))
            << o["reason"].toString().toStdString();
    }
    EXPECT_EQ(planJson(devices, kCarried, false, true)[2].toObject()["action"], "normal");
    EXPECT_EQ(planJson(devices, kCarried, true, false)[1].toObject()["action"], "normal");
    const std::string table = planTable(devices, kCarried, false, false);
    const std::size_t row = table.find("mac-mismatch");
    ASSERT_NE(row, std::string::npos) << table;
    const std::string line = table.substr(row, table.find('\n', row) - row);
    EXPECT_EQ(line.find("refuse"), line.find_first_not_of(' ', 12)) << table;

    // The exit code the update would end with: not found over refused over all well.
    EXPECT_EQ(planExitCode(devices, kCarried, false, false), 2);
    EXPECT_EQ(planExitCode({devices.begin(), devices.end() - 1}, kCarried, false, false), 1);
    EXPECT_EQ(planExitCode({devices.begin(), devices.begin() + 4}, kCarried, false, false), 0);
}

TEST(FleetInventory, AddressMacLines) {
    const Inventory inv = parseInventory("# line 3\n"
                                         "127.0.0.2 00-20-4a-00-00-02\n"
                                         "  127.0.0.3\t00:20:4A:00:00:03  # the spare\n"
                                         "\n"
                                         "127.0.0.2 00-20-4A-00-00-02\n", // the same again
                                         "site.txt");
    EXPECT_EQ(inv.error, "");
    EXPECT_EQ(inv.macs, (std::map<Ipv4, std::string>{{0x7F000002, "00-20-4A-00-00-02"},
                                                     {0x7F000003, "00-20-4A-00-00-03"}}));
    struct Bad {
        const char *text, *error;
    } const bad[] = {
        {"127.0.0.2\n", "site.txt:1: not \"ADDRESS MAC\": 127.0.0.2"},
        {"\n127.0.0.2 00-20-4A-00-00\n", "site.txt:2: not \"ADDRESS MAC\": 127.0.0.2 00-20-4A-00-00"},
        {"127.0.0.256 00-20-4A-00-00-02\n", "site.txt:1: not \"ADDRESS MAC\""},
        {"127.0.0.2 00-20-4A-00-00-02 extra\n", "site.txt:1: not \"ADDRESS MAC\""},
        {"127.0.0.2 00-20-4A-00-00\x1B\x32\n", "\\x1B"}, // shown escaped
        {"127.0.0.2 00-20-4A-00-00-02\n127.0.0.2 00-20-4A-00-00-09\n",
         "site.txt:2: 127.0.0.2 is listed with 00-20-4A-00-00-02 already, and now with "
         "00-20-4A-00-00-09"},
    };
    for (const Bad& b : bad)
        EXPECT_NE(parseInventory(b.text, "site.txt").error.find(b.error), std::string::npos)
            << parseInventory(b.text, "site.txt").error;
}

TEST(FleetCommandLine, BrakeAndSafetyOptions) {
    const FleetCommandLine cl = parseFleetCommandLine(
        {"update", "127.0.0.2-9", "--canary", "2", "--max-fail", "10%", "--expect", "site.txt",
         "--allow-downgrade", "--dry-run", "--history", "h.jsonl"});
    EXPECT_EQ(cl.error, "");
    EXPECT_EQ(cl.brake.canary, 2);
    EXPECT_EQ(cl.brake.maxFailPercent, 10);
    EXPECT_EQ(cl.brake.maxFail, 0);
    EXPECT_EQ(cl.expect, "site.txt");
    EXPECT_TRUE(cl.allowDowngrade);
    EXPECT_TRUE(cl.dryRun);
    EXPECT_EQ(cl.history, "h.jsonl");
    EXPECT_EQ(parseFleetCommandLine({"update", "127.0.0.2", "--max-fail", "3"}).brake.maxFail, 3);
    EXPECT_EQ(parseFleetCommandLine({"scan", "127.0.0.2", "--expect", "s"}).expect, "s");
    using Args = std::vector<std::string>;
    const std::vector<Args> bad = {
        {"update", "127.0.0.2", "--max-fail", "0"},
        {"update", "127.0.0.2", "--max-fail", "101%"},
        {"update", "127.0.0.2", "--max-fail", "-1"},
        {"update", "127.0.0.2", "--max-fail", "%"},
        {"update", "127.0.0.2", "--canary", "0"},
        {"scan", "127.0.0.2", "--canary", "1"}, // scan writes nothing: no brake to set
        {"scan", "127.0.0.2", "--dry-run"},
    };
    for (const Args& args : bad) {
        const FleetCommandLine parsed = parseFleetCommandLine(args);
        EXPECT_NE(parsed.error, "") << args[2] << " " << args.back();
    }
}

TEST(FleetHistory, OneLineEachAppendedToWhatIsThere) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.path() + "/history.jsonl";
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("{\"from\":\"an earlier run\"}\n");
    }
    DeviceUpdate d;
    d.address = 0x7F000002;
    d.mac = "00-20-4A-00-00-02";
    d.verdict = Verdict::Ng;
    d.romBefore = "V2.31R097";
    d.attempts = 2;
    d.seconds = 13.94;
    d.log = "/w/127.0.0.2/2/PYXFWUpdateLAN.log";
    const QDateTime at(QDate(2026, 12, 18), QTime(1, 2, 3, 450), QTimeZone::utc());
    History h;
    std::string why;
    ASSERT_TRUE(h.open(path, why)) << why;
    ASSERT_TRUE(h.append(historyLine(d, at), why)) << why;
    d.verdict = Verdict::Ok;
    ASSERT_TRUE(h.append(historyLine(d, at), why)) << why;

    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = f.readAll().split('\n');
    ASSERT_EQ(lines.size(), 4); // three lines and the empty rest after the last line feed
    EXPECT_EQ(lines[0], "{\"from\":\"an earlier run\"}");
    const QJsonObject o = QJsonDocument::fromJson(lines[1]).object();
    EXPECT_EQ(o.keys(), (QStringList{"address", "advice", "attempts", "chip_after", "chip_before",
                                     "log", "mac", "reason", "rom_after", "rom_before", "seconds",
                                     "time", "verdict"}));
    EXPECT_EQ(o["time"].toString(), "2026-12-18T01:02:03.450Z");
    EXPECT_EQ(o["mac"].toString(), "00-20-4A-00-00-02");
    EXPECT_EQ(o["verdict"].toString(), "NG");
    EXPECT_EQ(o["rom_before"].toString(), "V2.31R097");
    EXPECT_TRUE(o["rom_after"].isNull());
    EXPECT_EQ(o["attempts"].toInt(), 2);
    EXPECT_DOUBLE_EQ(o["seconds"].toDouble(), 13.9);
    EXPECT_EQ(QJsonDocument::fromJson(lines[2]).object()["verdict"].toString(), "OK");
    EXPECT_EQ(lines[3], "");

    // Only a regular file: a link is not followed, a FIFO not waited on.
    QStringList refused{dir.path()};
#ifndef Q_OS_WIN // (no FIFOs there, and links only for the privileged)
    const QString fifo = dir.path() + "/fifo", link = dir.path() + "/link";
    ASSERT_EQ(::mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);
    ASSERT_EQ(::symlink(path.toLocal8Bit().constData(), link.toLocal8Bit().constData()), 0);
    refused << fifo << link;
#endif
    for (const QString& p : refused) {
        History other;
        EXPECT_FALSE(other.open(p, why)) << p.toStdString();
        EXPECT_FALSE(why.empty());
    }
}

} // namespace
