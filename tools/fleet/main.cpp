// pyx-fleet: many R/Ws at once.
//
//   pyx-fleet scan ADDRESSES... [options]
//   pyx-fleet update ADDRESSES... [options]      (see kFleetHelp)
//
// scan only reads: the XPort's identity, firmware and configuration queries and the R/W
// application's version requests. update runs PYXFWUpdateLAN --auto for every R/W that needs
// it. Exit codes: 0 all OK or skipped (scan: done), 1 any NG, refused or not started, 2 a usage
// error or an address not found, 3 the results could not be written to the --json file (the
// runs and the table stand; the previous file stays), 4 the brake (--canary, --max-fail)
// stopped the rollout.
#include "AddressList.h"
#include "CarriedQuery.h"
#include "FleetCommandLine.h"
#include "FleetModel.h"
#include "FleetScan.h"
#include "FleetUpdate.h"
#include "History.h"
#include "Inventory.h"
#include "fs/BoundedRead.h"
#include "fs/FileWrite.h"
#include "log/QtMessages.h"
#include "platform/QtPlatform.h"
#include "platform/StopSignals.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QThread>
#include <QThreadPool>

#include <csignal>
#include <cstdio>
#include <unistd.h>

using namespace pyx::fleet;

namespace {

const char kFleetHelp[] =
    "NAME\n"
    "    pyx-fleet - scan and update many PYX R/Ws at once\n"
    "\n"
    "SYNOPSIS\n"
    "    pyx-fleet scan ADDRESSES... [--jobs N] [--json FILE] [--port P] [--updater PATH]\n"
    "                   [--expect FILE]\n"
    "    pyx-fleet update ADDRESSES... [--jobs N] [--force] [--json FILE] [--work DIR]\n"
    "                     [--port P] [--updater PATH] [--expect FILE] [--allow-downgrade]\n"
    "                     [--dry-run] [--canary N] [--max-fail N|P%] [--history FILE]\n"
    "    pyx-fleet --help\n"
    "\n"
    "DESCRIPTION\n"
    "    scan reads only: each address's XPort identity, firmware and configuration over UDP, and\n"
    "    the R/W application's ROM and CHIP versions over TCP; it prints one row an address and\n"
    "    says which R/Ws are current. update runs PYXFWUpdateLAN --auto for every R/W that is not\n"
    "    current (every one that answers, with --force), a few at a time, and prints each run's\n"
    "    verdict. \"Current\" means the versions the updater carries, as \"PYXFWUpdateLAN\n"
    "    --carried\" tells them; an R/W with a newer ROM or CHIP version is \"newer\" and is\n"
    "    skipped, never written back to the older firmware, unless --allow-downgrade.\n"
    "\n"
    "    ADDRESSES  192.168.0.10, a range 192.168.0.10-20, a network 192.168.0.0/24, or @FILE\n"
    "               (addresses one a line, # starts a comment).\n"
    "\n"
    "OPTIONS\n"
    "    --jobs N       R/Ws worked on at the same time, at most 256 (scan: 32; update: as many\n"
    "                   as half the usable processors and half the available memory carry at\n"
    "                   what a run costs, as measured while the runs go on).\n"
    "    --json FILE    also write the results as JSON, whole or not at all.\n"
    "    --port P       the R/W application's TCP port (9004).\n"
    "    --updater PATH the PYXFWUpdateLAN to ask and to run (default: the one beside pyx-fleet).\n"
    "    --force        update: also the R/Ws that are current.\n"
    "    --work DIR     update: folder for each run's log and chip updater (default:\n"
    "                   pyx-fleet-YYYYMMDD-HHMMSS in the current folder).\n"
    "    --expect FILE  the site's inventory, \"ADDRESS MAC\" a line (# comments): an R/W whose\n"
    "                   XPort answers with another MAC, or whose address the file does not\n"
    "                   list, is \"mac-mismatch\" and is never written.\n"
    "    --allow-downgrade  update: also write the R/Ws that are newer.\n"
    "    --dry-run      update: write nothing; print (and --json) the plan, for each R/W\n"
    "                   skip, normal, rewrite or refuse and why; exits as the update would if\n"
    "                   every run ended OK.\n"
    "    --canary N     update: update N R/Ws first; when any of them does not end OK, start no\n"
    "                   other.\n"
    "    --max-fail N|P%  update: start no new run once N runs (P% of the R/Ws to update, at\n"
    "                   least one) have not ended OK.\n"
    "    --history FILE update: append one JSON line for each R/W updated (time, address,\n"
    "                   mac, versions before and after, verdict, attempts, seconds, log).\n"
    "\n"
    "EXIT STATUS\n"
    "    0 all OK or skipped (scan: done); 1 any NG, mac-mismatch, busy or not started; 2 a\n"
    "    usage error, an address not found or an updater that does not tell what it carries;\n"
    "    3 the --json file could not be written (the previous one stays); 4 stopped by the brake\n"
    "    (--canary, --max-fail): the R/Ws not started are named. Ctrl+C starts no new run; the\n"
    "    running ones finish.\n";

constexpr int kResultsNotWritten = 3;

int usageError(const std::string& why) {
    std::fprintf(stderr, "pyx-fleet: %s\n%s", why.c_str(), kFleetUsage);
    return 2;
}

// An address list is a few lines a device: far below this even for the largest list taken.
constexpr std::size_t kMaxAddressFileBytes = 4 << 20;

std::optional<std::string> readTextFile(const std::string& path) {
    std::string text, why;
    if (pyx::ReadFileAtMost(path, kMaxAddressFileBytes, text, why, pyx::FileKinds::Streams) !=
        pyx::ReadOutcome::Read) {
        std::fprintf(stderr, "pyx-fleet: %s: %s\n", path.c_str(), why.c_str());
        return std::nullopt;
    }
    return text;
}

// The file is written whole or not at all; a previous one stays when it could not be.
bool writeJson(const std::string& path, const QJsonArray& array) {
    std::string why;
    if (!pyx::WriteFileWhole(QString::fromStdString(path),
                             QJsonDocument(array).toJson(QJsonDocument::Indented), &why)) {
        std::fprintf(stderr, "pyx-fleet: cannot write %s (%s)\n", path.c_str(), why.c_str());
        return false;
    }
    return true;
}

QString defaultUpdater() {
    return QCoreApplication::applicationDirPath() + QStringLiteral("/PYXFWUpdateLAN");
}

} // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (std::string(argv[i]) == "--help" || std::string(argv[i]) == "-h") {
            std::fputs(kFleetHelp, stdout);
            return 0;
        }
    // A production line reads this output: Qt's notes of a normal run stay out of it.
    pyx::InstallQtMessageFilter(false);
    QCoreApplication app(argc, argv);
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
    const FleetCommandLine cl = parseFleetCommandLine(args);
    if (!cl.error.empty()) return usageError(cl.error);
    const AddressList list = expandAddresses(cl.addresses, readTextFile);
    if (!list.error.empty()) return usageError(list.error);
    std::optional<Inventory> inventory;
    if (!cl.expect.empty()) {
        const auto text = readTextFile(cl.expect);
        if (!text) return usageError("cannot read the inventory " + cl.expect);
        inventory = parseInventory(*text, cl.expect);
        if (!inventory->error.empty()) return usageError(inventory->error);
    }

    // The versions an update brings: what the updater it drives carries.
    const QString updater =
        QFileInfo(cl.updater.empty() ? defaultUpdater() : QString::fromStdString(cl.updater))
            .absoluteFilePath();
    Carried carried;
    if (std::string why; !askCarried(updater, carried, why)) return usageError(why);
    const int scanJobs = cl.jobs ? cl.jobs : kScanJobs;
    QThreadPool::globalInstance()->setMaxThreadCount(scanJobs);

    pyx::QtPlatform platform;
    std::vector<DeviceScan> devices;
    if (!scanDevices(platform, list.addresses, std::uint16_t(cl.port), scanJobs, devices)) {
        std::fprintf(stderr, "pyx-fleet: 接続エラー (no UDP port for the XPort queries)\n");
        return 2;
    }
    if (inventory)
        for (DeviceScan& d : devices) {
            const auto listed = inventory->macs.find(d.address);
            d.expectedMac = listed != inventory->macs.end() ? listed->second : std::string();
        }

    if (cl.verb == Verb::Scan) {
        std::fputs(scanTable(devices, carried).c_str(), stdout);
        std::fflush(stdout);
        if (!cl.json.empty() && !writeJson(cl.json, scanJson(devices, carried)))
            return kResultsNotWritten;
        return 0;
    }

    if (cl.dryRun) {
        std::fputs(planTable(devices, carried, cl.force, cl.allowDowngrade).c_str(), stdout);
        std::fflush(stdout);
        if (!cl.json.empty() &&
            !writeJson(cl.json, planJson(devices, carried, cl.force, cl.allowDowngrade)))
            return kResultsNotWritten;
        return planExitCode(devices, carried, cl.force, cl.allowDowngrade);
    }

    UpdateOptions options;
    options.jobs = cl.jobs;
    options.room = thisMachine();
    if (options.jobs == 0) {
        std::size_t toUpdate = 0;
        for (const DeviceScan& d : devices)
            toUpdate += runs(planFor(classify(d, carried), cl.force, cl.allowDowngrade));
        options.jobs = jobsFor(toUpdate, options.room, kMeasuredRunCost, kMaxJobs);
        options.jobsByCost = true;
    }
    QThreadPool::globalInstance()->setMaxThreadCount(std::max(options.jobs, 1));
    options.force = cl.force;
    options.allowDowngrade = cl.allowDowngrade;
    options.brake = cl.brake;
    options.port = std::uint16_t(cl.port);
    options.carried = carried;
    options.updater = updater;
    options.work = QString::fromStdString(cl.work);
    if (options.work.isEmpty())
        options.work = QStringLiteral("pyx-fleet-") +
                       QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    options.work = QFileInfo(options.work).absoluteFilePath();
    if (!QFileInfo(options.updater).isExecutable())
        return usageError("cannot run the updater " + options.updater.toStdString());
    if (!QDir().mkpath(options.work))
        return usageError("cannot make the work folder " + options.work.toStdString());
    // Each run writes its log and its copy of the chip updater there.
    if (std::string why; !pyx::ProbeFolderWritable(options.work, QStringLiteral("probe"), &why))
        return usageError("cannot write in the work folder " + options.work.toStdString() + " (" +
                          why + ")");

    History history;
    if (!cl.history.empty()) {
        if (std::string why; !history.open(QString::fromStdString(cl.history), why))
            return usageError("cannot append to the history " + cl.history + " (" + why + ")");
        options.history = &history;
    }

    ProgressView view(stdout, isatty(fileno(stdout)) != 0);
    FleetUpdate update(devices, options, view);

    // Ctrl+C: no new device is started; the running ones finish.
    pyx::CallOnStopSignals(&update, {SIGINT}, [&update](int) { update.interrupt(); });
    QObject::connect(&update, &FleetUpdate::finished, &app, &QCoreApplication::quit);
    update.start();
    app.exec();

    const std::vector<DeviceUpdate> results = update.results();
    std::fputs("\n", stdout);
    std::fputs(updateTable(results).c_str(), stdout);
    std::fflush(stdout);
    if (!cl.json.empty() && !writeJson(cl.json, updateJson(results))) return kResultsNotWritten;
    return update.braked() ? kStoppedByBrake : updateExitCode(results);
}
