#include "FleetUpdate.h"

#include "ProcessGroup.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMetaObject>

#include <algorithm>

namespace pyx::fleet {

namespace {

std::size_t toRun(const std::vector<DeviceScan>& scans, const UpdateOptions& o) {
    std::size_t n = 0;
    for (const DeviceScan& s : scans)
        n += runs(planFor(classify(s, o.carried), o.force, o.allowDowngrade));
    return n;
}

} // namespace

FleetUpdate::FleetUpdate(const std::vector<DeviceScan>& scans, UpdateOptions options,
                         ProgressView& view)
    : options_(std::move(options)), view_(view), limit_(std::max(1, options_.jobs)),
      brake_(options_.brake, toRun(scans, options_)) {
    for (const DeviceScan& s : scans) {
        busy_.push_back(s.busy);
        Device d;
        d.result.address = s.address;
        d.result.mac = s.xport.mac;
        d.result.romBefore = s.rom;
        d.result.chipBefore = s.chip;
        d.plan = planFor(classify(s, options_.carried), options_.force, options_.allowDowngrade);
        if (!runs(d.plan)) d.result.reason = planReason(s, options_.carried, d.plan);
        devices_.push_back(std::move(d));
    }
    hold_.setSingleShot(true);
    connect(&hold_, &QTimer::timeout, this, &FleetUpdate::fill);
    tick_.setInterval(500);
    connect(&tick_, &QTimer::timeout, this, [this] {
        for (std::size_t i = 0; i < devices_.size(); ++i)
            if (devices_[i].started && !devices_[i].done) show(i);
        view_.redraw();
    });
}

FleetUpdate::~FleetUpdate() = default;

void FleetUpdate::start() {
    for (std::size_t i = 0; i < devices_.size(); ++i) {
        Device& d = devices_[i];
        if (d.plan == Plan::Busy) {
            // Left alone: another program is working on it. Not updated, so not OK.
            d.result.verdict = Verdict::Ng;
            d.result.advice = {busy_[i]};
            d.done = true;
        } else if (d.plan == Plan::Mismatch) {
            // Not the device the site's inventory names: never connected to, never written.
            d.result.verdict = Verdict::MacMismatch;
            d.done = true;
        } else if (d.plan == Plan::NotFound || d.plan == Plan::Skip || d.plan == Plan::SkipNewer) {
            d.result.verdict = d.plan == Plan::NotFound ? Verdict::NotFound : Verdict::Skipped;
            d.result.romAfter = d.result.romBefore;
            d.result.chipAfter = d.result.chipBefore;
            d.done = true;
        }
    }
    childrenCpu0_ = childrenUsage().first; // what ran before (the updater asked what it carries)
    tick_.start();
    // From the event loop: with nothing to run, finished() comes at once and must find it
    // running.
    QMetaObject::invokeMethod(this, &FleetUpdate::fill, Qt::QueuedConnection);
}

void FleetUpdate::interrupt() {
    if (interrupted_) {
        view_.message("更新中のR/Wの書き込みが終わるまでお待ちください。");
        return;
    }
    interrupted_ = true;
    view_.message("中断: 新しいR/Wの更新は開始しません。実行中の更新は最後まで続けます。");
    fill();
}

void FleetUpdate::fill() {
    while (!interrupted_ && running_ < limit_ && next_ < devices_.size()) {
        if (devices_[next_].done) {
            ++next_;
            continue;
        }
        if (!brakeAllows()) break;
        // Runs start as soon as there is room: nothing spaces them but the processors (the
        // configuration port's lock queues their exchanges in the order they come).
        if (running_ > 0 && processorsFull()) break;
        const std::size_t i = next_++;
        Device& d = devices_[i];
        d.started = true;
        d.number = brake_.started();
        d.startedAt = QDateTime::currentDateTimeUtc();
        d.clock.start();
        ++running_;
        startRun(i, d.plan == Plan::Rewrite);
    }
    const bool more = !interrupted_ && !braked_ && next_ < devices_.size();
    if (running_ == 0 && !more && !ended_) {
        // Not started: what the interruption left; they keep their scan's versions.
        ended_ = true;
        tick_.stop();
        hold_.stop();
        view_.redraw();
        emit finished();
    }
}

bool FleetUpdate::processorsFull() {
    // A start under way keeps a processor busy; it is looked at again when it says something.
    if (starting_ >= kStartingPerCore * std::max(1, options_.room.cores)) return true;
    // A run started now would starve the running ones (and itself) of processor time.
    if (load_.saturated()) {
        if (!hold_.isActive()) hold_.start(kSaturatedHoldMs);
        return true;
    }
    return false;
}

void FleetUpdate::startedUp(std::size_t i) {
    devices_[i].starting = false;
    --starting_;
    // From the event loop: this may be inside the handlers of the run.
    QMetaObject::invokeMethod(this, &FleetUpdate::fill, Qt::QueuedConnection);
}

void FleetUpdate::runCostKnown(double runSeconds) {
    ++endedRuns_;
    runSeconds_ += runSeconds;
    if (!options_.jobsByCost) return;
    const auto [cpu, peakMb] = childrenUsage();
    const RunCost cost = measuredCost(kMeasuredRunCost, endedRuns_, cpu - childrenCpu0_,
                                      runSeconds_, peakMb);
    limit_ = jobsFor(devices_.size(), options_.room, cost, kMaxJobs);
}

QString FleetUpdate::runFolder(Ipv4 address) const {
    const QString base =
        options_.work + QLatin1Char('/') + QString::fromStdString(ipv4Text(address));
    for (int n = 1;; ++n) {
        const QString dir = base + QLatin1Char('/') + QString::number(n);
        if (!QFileInfo::exists(dir)) return dir;
    }
}

void FleetUpdate::startRun(std::size_t i, bool rewrite) {
    Device& d = devices_[i];
    ++d.result.attempts;
    d.watch = RunWatch();
    d.partial.clear();
    d.runClock.start();
    d.starting = true;
    ++starting_;
    const QString dir = runFolder(d.result.address);
    QDir().mkpath(dir);
    const QString log = dir + QStringLiteral("/PYXFWUpdateLAN.log");
    d.result.log = log.toStdString();

    QStringList args;
    if (rewrite) args << QStringLiteral("-boot");
    args << QStringLiteral("--auto") << QStringLiteral("--progress=json")
         << QStringLiteral("--addr") << QString::fromStdString(ipv4Text(d.result.address))
         << QStringLiteral("--port") << QString::number(options_.port)
         << QStringLiteral("--log-file") << log;

    d.process = std::make_unique<QProcess>();
    QProcess* p = d.process.get();
    p->setWorkingDirectory(dir);
    p->setStandardErrorFile(dir + QStringLiteral("/stderr.txt"));
    StartInOwnGroup(*p);
    connect(p, &QProcess::readyReadStandardOutput, this, [this, i] { readOutput(i); });
    connect(p, &QProcess::finished, this,
            [this, i](int code, QProcess::ExitStatus status) { runEnded(i, code, status); });
    connect(p, &QProcess::errorOccurred, this, [this, i](QProcess::ProcessError e) {
        if (e != QProcess::FailedToStart) return;
        view_.message("pyx-fleet: cannot start " + options_.updater.toStdString());
        runEnded(i, -1, QProcess::CrashExit);
    });
    show(i);
    p->start(options_.updater, args);
}

void FleetUpdate::readOutput(std::size_t i) {
    Device& d = devices_[i];
    d.partial += d.process->readAllStandardOutput();
    if (d.starting && !d.partial.isEmpty()) startedUp(i);
    qsizetype nl;
    while ((nl = d.partial.indexOf('\n')) >= 0) {
        QByteArray line = d.partial.left(nl);
        d.partial.remove(0, nl + 1);
        if (line.endsWith('\r')) line.chop(1);
        d.watch.line(line.toStdString());
    }
    show(i);
}

void FleetUpdate::runEnded(std::size_t i, int exitCode, QProcess::ExitStatus status) {
    Device& d = devices_[i];
    if (!d.process) return;
    if (d.process->state() != QProcess::NotRunning && status != QProcess::CrashExit) return;
    readOutput(i);
    if (!d.partial.isEmpty()) d.watch.line(d.partial.toStdString());
    d.process->disconnect(this);
    d.process.release()->deleteLater();
    // Its time is that of its runs: the version probe after the run is not part of it.
    d.runEndMs = d.clock.elapsed();
    if (d.starting) startedUp(i);
    runCostKnown(double(d.runClock.elapsed()) / 1000.0);
    const Verdict v = runVerdict(status == QProcess::CrashExit, exitCode, d.watch.notFound());
    // An OK run has read both versions at its end, from the application it left running.
    const auto& said = d.watch.verdictEvent();
    if (v == Verdict::Ok && said && !said->rom.empty() && !said->chip.empty()) {
        AppVersions after;
        after.rom = said->rom;
        after.chip = said->chip;
        QMetaObject::invokeMethod(
            this, [this, i, v, after] { afterProbe(i, v, after); }, Qt::QueuedConnection);
        return;
    }
    // What the R/W answers now, read-only, on a worker thread.
    probeLater(this, d.result.address, options_.port,
               [this, i, v](const AppVersions& after) { afterProbe(i, v, after); });
}

void FleetUpdate::afterProbe(std::size_t i, Verdict verdict, const AppVersions& after) {
    Device& d = devices_[i];
    d.result.romAfter = after.rom;
    d.result.chipAfter = after.chip;
    if (!interrupted_ && recoveryRun(verdict, d.result.attempts, after.rom.has_value())) {
        // The application answers, so no power cycle is needed: the updater's second plain
        // run (which writes a chip that does not answer through its loader).
        startRun(i, false);
        return;
    }
    d.result.verdict = verdict;
    d.result.advice = verdict == Verdict::Ng ? d.watch.advice() : std::vector<std::string>{};
    if (verdict == Verdict::Ng && d.result.advice.empty()) {
        // Refused or ended without a verdict of its own: what it said on standard error.
        QFile err(QFileInfo(QString::fromStdString(d.result.log)).path() +
                  QStringLiteral("/stderr.txt"));
        if (err.open(QIODevice::ReadOnly))
            d.result.advice = errorLines(err.readAll().toStdString());
    }
    finishDevice(i);
}

void FleetUpdate::finishDevice(std::size_t i) {
    Device& d = devices_[i];
    d.done = true;
    d.result.seconds = double(d.runEndMs) / 1000.0;
    brake_.ended(d.number, d.result.verdict == Verdict::Ok);
    record(d);
    view_.set(i, d.result.address, verdictName(d.result.verdict),
              d.result.verdict == Verdict::Ok ? 100 : -1, d.result.seconds);
    --running_;
    fill();
}

void FleetUpdate::show(std::size_t i) {
    const Device& d = devices_[i];
    std::string stage = d.watch.stage();
    if (d.result.attempts > 1) stage += " (" + std::to_string(d.result.attempts) + ")";
    view_.set(i, d.result.address, stage, d.watch.percent(), double(d.clock.elapsed()) / 1000.0);
}

bool FleetUpdate::brakeAllows() {
    switch (brake_.next()) {
    case RolloutBrake::Go::Start:
        return true;
    case RolloutBrake::Go::Wait:
        return false; // the canary's end calls fill() again
    case RolloutBrake::Go::Stop:
        break;
    }
    if (!braked_) {
        braked_ = true;
        view_.message("stopped: " + brake_.why() +
                      ": no further R/W is started; the running updates go on to their end.");
    }
    return false;
}

void FleetUpdate::record(const Device& d) {
    if (!options_.history) return;
    std::string why;
    if (!options_.history->append(historyLine(d.result, d.startedAt), why))
        view_.message("pyx-fleet: history not kept for " + ipv4Text(d.result.address) + " (" +
                      why + ")");
}

std::vector<DeviceUpdate> FleetUpdate::results() const {
    std::vector<DeviceUpdate> out;
    for (const Device& d : devices_) {
        out.push_back(d.result);
        if (d.started || d.done) continue;
        out.back().reason = interrupted_ ? std::string("interrupted (Ctrl+C)") : brake_.why();
    }
    return out;
}

} // namespace pyx::fleet
