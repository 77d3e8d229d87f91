// pyx-fleet-bench: how a fleet update scales. In one run, against factory-fresh simulated R/Ws
// with line timing on (each a pyx-rw-sim process on a loopback address of its own):
//  - one R/W updated by pyx-fleet update (one PYXFWUpdateLAN --auto run),
//  - N R/Ws (default 100) updated by pyx-fleet update, at its own default of parallel runs
//    (picked from the R/Ws and the cores) or with --jobs J.
//
// Prints one "key: value" a line:
//   single_s         wall time of the one-R/W update
//   fleet_s          wall time of the N-R/W update
//   ratio            fleet_s / single_s; the bound (limit) is 3.7
//   device_s         each R/W's own time (address and seconds), one line each
//   verdicts         how many ended OK, of N
//   device_mean_s, device_max_s: each R/W's own time from its start to its verdict
//   cpu_per_device_s CPU time of pyx-fleet, the updaters and the chip updaters, per R/W
//   peak_rss_mb      the largest resident memory of pyx-fleet and its runs together
//   runs_at_peak     updater runs going on at that moment
//   rss_per_run_mb   peak_rss_mb per run going on at that moment
//   fleet_rss_mb     pyx-fleet's own peak resident memory
// Exit code 0 when every R/W ended OK and the ratio is within the limit, else 1.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include "ProcMemory.h"
#include "SimLauncher.h"
#include "text/Options.h"

#include <sys/resource.h>

#include <cstdio>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

using pyx::bench::treeRss;
using pyx::bench::vmHwm;

constexpr double kLimit = 3.7;

double childrenCpu() {
    rusage ru{};
    getrusage(RUSAGE_CHILDREN, &ru);
    return double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
           double(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

// Simulated R/Ws with line timing on, 1 to count at prefix + number, each on a state folder of its
// own under dir; stopped gracefully together at the end.
class Sims {
public:
    bool start(const QString& dir, const QString& prefix, int count) {
        for (int i = 1; i <= count; ++i) {
            pyx::sim::SimLaunch l;
            l.program = QStringLiteral(PYX_RW_SIM_PATH);
            l.stateDir = dir + "/rw-" + prefix + QString::number(i);
            l.address = prefix + QString::number(i);
            l.forwardErrors = true;
            sims_.push_back(std::make_unique<pyx::sim::SimLauncher>(l));
            if (!sims_.back()->ready()) return false;
        }
        return true;
    }
    ~Sims() {
        for (auto& s : sims_) s->terminate();
        for (auto& s : sims_) s->waitForExit(10000);
    }

private:
    std::vector<std::unique_ptr<pyx::sim::SimLauncher>> sims_;
};

struct Outcome {
    double wall = 0, cpu = 0;
    int ok = 0;
    long peakKb = 0, fleetKb = 0;
    int runsAtPeak = 0;
    double deviceMean = 0, deviceMax = 0; // the runs' own times, as the JSON gives them
    std::vector<std::pair<std::string, double>> devices;
};

Outcome runFleet(const QString& dir, const QString& name, const QStringList& addresses, int jobs) {
    Outcome o;
    const QString json = dir + "/" + name + ".json";
    QProcess fleet;
    fleet.setStandardOutputFile(dir + "/" + name + ".txt");
    fleet.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    const double cpu0 = childrenCpu();
    QElapsedTimer clock;
    clock.start();
    QStringList args =
        QStringList{"update"} + addresses +
        QStringList{"--json", json, "--work", dir + "/" + name, "--updater", PYX_UPDATER_PATH};
    if (jobs > 0) args << "--jobs" << QString::number(jobs); // else pyx-fleet's own default
    fleet.start(PYX_FLEET_PATH, args);
    if (!fleet.waitForStarted(10000)) return o;
    while (!fleet.waitForFinished(500)) {
        // Each run is an updater (a child of pyx-fleet) and for part of it a chip updater.
        const auto [kb, runs] = treeRss(fleet.processId());
        if (kb > o.peakKb) {
            o.peakKb = kb;
            o.runsAtPeak = runs;
        }
        o.fleetKb = std::max(o.fleetKb, vmHwm(fleet.processId()));
    }
    o.wall = double(clock.nsecsElapsed()) / 1e9;
    o.cpu = childrenCpu() - cpu0;
    QFile f(json);
    if (f.open(QIODevice::ReadOnly))
        for (const QJsonValue& v : QJsonDocument::fromJson(f.readAll()).array()) {
            o.ok += v.toObject()["verdict"].toString() == "OK";
            if (v.toObject()["verdict"].toString() != "OK")
                std::printf("not_ok: %s %s %s\n", qPrintable(v.toObject()["address"].toString()),
                            qPrintable(v.toObject()["verdict"].toString()),
                            qPrintable(v.toObject()["log"].toString()));
            const double s = v.toObject()["seconds"].toDouble();
            o.devices.emplace_back(v.toObject()["address"].toString().toStdString(), s);
            o.deviceMean += s;
            o.deviceMax = std::max(o.deviceMax, s);
        }
    if (o.ok) o.deviceMean /= o.ok;
    return o;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    int devices = 100, jobs = 0; // jobs 0: pyx-fleet's default
    pyx::OptionReader args(argc, argv);
    while (args.next()) {
        if (args.is("--devices")) {
            if (const auto n = args.number(1, 250)) devices = int(*n);
        } else if (args.is("--jobs")) {
            if (const auto n = args.number(0, 250)) jobs = int(*n);
        } else {
            args.unknown();
        }
    }
    if (args.failed()) {
        std::fprintf(stderr, "pyx-fleet-bench: %s\n", args.error().c_str());
        std::fprintf(stderr, "usage: pyx-fleet-bench [--devices N] [--jobs J]\n");
        return 2;
    }
    QTemporaryDir tmp;
    const QString dir = tmp.path();
    // The machine-wide locks (XPort port, R/W addresses) of these runs only: on a development
    // machine other programs' tests may take the same locks from network namespaces of their
    // own, which would only add their waits to the figures.
    const QString locks = dir + "/locks";
    QDir().mkpath(locks);
    QFile::setPermissions(locks,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv("TMPDIR", locks.toLocal8Bit());
    qputenv("XDG_RUNTIME_DIR", locks.toLocal8Bit());

    Outcome single, many;
    {
        Sims sims;
        if (!sims.start(dir, "127.0.3.", 1)) return 1;
        single = runFleet(dir, "single", {"127.0.3.1"}, 1);
    }
    {
        Sims sims;
        if (!sims.start(dir, "127.0.4.", devices)) return 1;
        many = runFleet(dir, "fleet", {"127.0.4.1-" + QString::number(devices)}, jobs);
    }
    const double ratio = many.wall / single.wall;
    std::printf("devices: %d\njobs: %s\n", devices,
                jobs ? std::to_string(jobs).c_str() : "default");
    std::printf("single_s: %.2f\nfleet_s: %.2f\nratio: %.2f\nlimit: %.1f\n", single.wall, many.wall,
                ratio, kLimit);
    std::printf("verdicts: %d of %d OK\n", many.ok, devices);
    std::printf("device_mean_s: %.2f\ndevice_max_s: %.2f\n", many.deviceMean, many.deviceMax);
    for (const auto& [address, seconds] : many.devices)
        std::printf("device_s: %s %.2f\n", address.c_str(), seconds);
    std::printf("cpu_per_device_s: %.3f\n", many.cpu / devices);
    std::printf("single_cpu_s: %.3f\n", single.cpu);
    std::printf("peak_rss_mb: %.1f\n", double(many.peakKb) / 1024);
    std::printf("runs_at_peak: %d\n", many.runsAtPeak);
    std::printf("rss_per_run_mb: %.1f\n",
                many.runsAtPeak ? double(many.peakKb) / 1024 / many.runsAtPeak : 0.0);
    std::printf("fleet_rss_mb: %.1f\n", double(many.fleetKb) / 1024);
    const bool allOk = single.ok == 1 && many.ok == devices;
    if (!allOk) { // the runs' folders stay for a look at their logs
        tmp.setAutoRemove(false);
        std::printf("kept: %s\n", qPrintable(dir));
    }
    return allOk && ratio <= kLimit ? 0 : 1;
}
