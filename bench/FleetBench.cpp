// pyx-fleet-bench: how a fleet update scales. In one run, against factory-fresh simulated R/Ws
// with line timing on (each a pyx-rw-sim process on a loopback address of its own):
//  - one R/W updated by pyx-fleet update (one PYXFWUpdateLAN --auto run),
//  - N R/Ws (default 100, the simulators on as many loopback addresses 127.0.4.1 on as they
//    need, 250 to each /24) updated by pyx-fleet update, at its own default of parallel runs
//    (picked from what a run costs and what the machine has) or with --jobs J.
//
// Prints one "key: value" a line:
//   single_s         wall time of the one-R/W update
//   fleet_s          wall time of the N-R/W update
//   ratio            fleet_s / single_s; the bound (limit) is --limit, 1.4 by default
//   device_s         each R/W's own time (address and seconds), one line each
// What the fleet waited on:
//   start_wait_mean_s, start_wait_max_s: from the fleet's start to each run's first log line
//                    (a place among the runs at once, the processors)
//   run_stretch_s    device_mean_s - single_s: what each run lost inside to the others (the
//                    configuration port's queue, the processors)
//   cores_busy       the busy share of the processors this program may use, over the fleet's
//                    run (the simulators' share and any other program's included)
//   verdicts         how many ended OK, of N
//   device_mean_s, device_max_s: each R/W's own time from its start to its verdict
//   cpu_per_device_s CPU time of pyx-fleet, the updaters and the chip updaters, per R/W
//   sim_cpu_per_device_s CPU time of the simulators (started before, ended after), per R/W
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

#include "CpuLoad.h"
#include "ProcMemory.h"
#include "SimLauncher.h"
#include "text/Options.h"

#include <QDateTime>

#include <sys/resource.h>

#include <cstdio>
#include <algorithm>
#include <map>
#include <optional>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

using pyx::bench::treeRss;
using pyx::bench::vmHwm;

constexpr double kLimit = 1.4;
constexpr int kMaxDevices = 4000;
constexpr int kPerNetwork = 250; // simulators on each 127.0.x.0/24

// The loopback address of the n-th simulator (0-based) of a fleet from 127.0.base.1 on.
QString simAddress(int base, int n) {
    return QStringLiteral("127.0.%1.%2").arg(base + n / kPerNetwork).arg(1 + n % kPerNetwork);
}

// The addresses of count simulators from 127.0.base.1 on, as ranges for pyx-fleet.
QStringList addressRanges(int base, int count) {
    QStringList out;
    for (int n = 0; n < count; n += kPerNetwork) {
        const int last = std::min(count, n + kPerNetwork) - 1;
        out << simAddress(base, n) + "-" + QString::number(1 + last % kPerNetwork);
    }
    return out;
}

std::optional<pyx::fleet::CpuTimes> usableCpuTimes() {
    QFile f("/proc/stat");
    if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
    return pyx::fleet::parseCpuTimes(f.readAll().toStdString(), pyx::fleet::usableCpus());
}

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
    bool start(const QString& dir, int base, int count) {
        for (int i = 0; i < count; ++i) {
            pyx::sim::SimLaunch l;
            l.program = QStringLiteral(PYX_RW_SIM_PATH);
            l.address = simAddress(base, i);
            l.stateDir = dir + "/rw-" + l.address;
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
    double startWaitMean = 0, startWaitMax = 0;
    std::optional<double> coresBusy;
    std::vector<std::pair<std::string, double>> devices;
};

// When a run's log file has its first line (its time stamp, ms since the epoch); -1 unknown.
qint64 firstLogLine(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return -1;
    const QDateTime at = QDateTime::fromString(QString::fromUtf8(f.readLine()).left(23),
                                               "yyyy-MM-dd hh:mm:ss.zzz");
    return at.isValid() ? at.toMSecsSinceEpoch() : -1;
}

Outcome runFleet(const QString& dir, const QString& name, const QStringList& addresses, int jobs) {
    Outcome o;
    const QString json = dir + "/" + name + ".json";
    QProcess fleet;
    fleet.setStandardOutputFile(dir + "/" + name + ".txt");
    fleet.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    const double cpu0 = childrenCpu();
    const auto cores0 = usableCpuTimes();
    const qint64 started = QDateTime::currentMSecsSinceEpoch();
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
    if (const auto cores1 = usableCpuTimes(); cores0 && cores1)
        o.coresBusy = pyx::fleet::busyShare(*cores0, *cores1);
    int waits = 0;
    QFile f(json);
    if (f.open(QIODevice::ReadOnly))
        for (const QJsonValue& v : QJsonDocument::fromJson(f.readAll()).array()) {
            o.ok += v.toObject()["verdict"].toString() == "OK";
            if (v.toObject()["verdict"].toString() != "OK")
                std::printf("not_ok: %s %s %s\n", qPrintable(v.toObject()["address"].toString()),
                            qPrintable(v.toObject()["verdict"].toString()),
                            qPrintable(v.toObject()["log"].toString()));
            const QString log = v.toObject()["log"].toString();
            if (const qint64 first = log.isEmpty() ? -1 : firstLogLine(log); first >= 0) {
                const double wait = double(first - started) / 1000.0;
                o.startWaitMean += wait;
                o.startWaitMax = std::max(o.startWaitMax, wait);
                ++waits;
            }
            const double s = v.toObject()["seconds"].toDouble();
            o.devices.emplace_back(v.toObject()["address"].toString().toStdString(), s);
            o.deviceMean += s;
            o.deviceMax = std::max(o.deviceMax, s);
        }
    if (o.ok) o.deviceMean /= o.ok;
    if (waits) o.startWaitMean /= waits;
    return o;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    int devices = 100, jobs = 0; // jobs 0: pyx-fleet's default
    double limit = kLimit;
    pyx::OptionReader args(argc, argv);
    while (args.next()) {
        if (args.is("--devices")) {
            if (const auto n = args.number(1, kMaxDevices)) devices = int(*n);
        } else if (args.is("--jobs")) {
            if (const auto n = args.number(0, 256)) jobs = int(*n);
        } else if (args.is("--limit")) {
            if (const auto v = args.value()) {
                bool ok = false;
                limit = QString::fromStdString(*v).toDouble(&ok);
                if (!ok || limit <= 0) {
                    std::fprintf(stderr, "pyx-fleet-bench: --limit needs a ratio\n");
                    return 2;
                }
            }
        } else {
            args.unknown();
        }
    }
    if (args.failed()) {
        std::fprintf(stderr, "pyx-fleet-bench: %s\n", args.error().c_str());
        std::fprintf(stderr, "usage: pyx-fleet-bench [--devices N] [--jobs J] [--limit R]\n");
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
        if (!sims.start(dir, 3, 1)) return 1;
        single = runFleet(dir, "single", {simAddress(3, 0)}, 1);
    }
    double simCpu = 0; // the fleet's simulators, reaped at the end of the block
    {
        const double before = childrenCpu();
        {
            Sims sims;
            if (!sims.start(dir, 4, devices)) return 1;
            many = runFleet(dir, "fleet", addressRanges(4, devices), jobs);
        }
        simCpu = childrenCpu() - before - many.cpu;
    }
    const double ratio = many.wall / single.wall;
    std::printf("devices: %d\njobs: %s\n", devices,
                jobs ? std::to_string(jobs).c_str() : "default");
    std::printf("single_s: %.2f\nfleet_s: %.2f\nratio: %.2f\nlimit: %.1f\n", single.wall, many.wall,
                ratio, limit);
    std::printf("verdicts: %d of %d OK\n", many.ok, devices);
    std::printf("device_mean_s: %.2f\ndevice_max_s: %.2f\n", many.deviceMean, many.deviceMax);
    for (const auto& [address, seconds] : many.devices)
        std::printf("device_s: %s %.2f\n", address.c_str(), seconds);
    std::printf("cpu_per_device_s: %.3f\n", many.cpu / devices);
    std::printf("single_cpu_s: %.3f\n", single.cpu);
    std::printf("sim_cpu_per_device_s: %.3f\n", simCpu / devices);
    std::printf("peak_rss_mb: %.1f\n", double(many.peakKb) / 1024);
    std::printf("runs_at_peak: %d\n", many.runsAtPeak);
    std::printf("rss_per_run_mb: %.1f\n",
                many.runsAtPeak ? double(many.peakKb) / 1024 / many.runsAtPeak : 0.0);
    std::printf("fleet_rss_mb: %.1f\n", double(many.fleetKb) / 1024);
    std::printf("start_wait_mean_s: %.2f\nstart_wait_max_s: %.2f\n", many.startWaitMean,
                many.startWaitMax);
    std::printf("run_stretch_s: %.2f\n", many.deviceMean - single.wall);
    if (many.coresBusy) std::printf("cores_busy: %.2f\n", *many.coresBusy);
    const bool allOk = single.ok == 1 && many.ok == devices;
    if (!allOk) { // the runs' folders stay for a look at their logs
        tmp.setAutoRemove(false);
        std::printf("kept: %s\n", qPrintable(dir));
    }
    return allOk && ratio <= limit ? 0 : 1;
}
