// A fleet update: every R/W updated by PYXFWUpdateLAN --auto as a child process, at most jobs at
// once, each run in a folder of its own with its log file kept there.
#pragma once

#include "AppProbe.h"
#include "CpuLoad.h"
#include "FleetCommandLine.h"
#include "FleetModel.h"
#include "History.h"
#include "RolloutBrake.h"
#include "JobBudget.h"
#include "ProgressView.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QObject>
#include <QProcess>
#include <QString>
#include <QTimer>

#include <memory>
#include <vector>

namespace pyx::fleet {

struct UpdateOptions {
    int jobs = 4;
    // The jobs were picked by default (jobsFor): the number follows what the runs that ended
    // cost on this machine.
    bool jobsByCost = false;
    MachineRoom room;
    bool force = false;
    bool allowDowngrade = false;
    BrakeSettings brake;
    History* history = nullptr; // not null: each R/W's update is appended to it
    QString work;    // the folder the runs' folders are made in
    QString updater; // PYXFWUpdateLAN
    std::uint16_t port = 9004;
    Carried carried;
};

class FleetUpdate : public QObject {
    Q_OBJECT
public:
    // While the processors are saturated, a start waits this long and looks again.
    static constexpr int kSaturatedHoldMs = 500;
    // Runs still starting (no line from them yet) a usable processor carries at once: a run's
    // start keeps a processor busy for a few tens of milliseconds, the rest of it mostly waits.
    static constexpr int kStartingPerCore = 4;

    FleetUpdate(const std::vector<DeviceScan>& scans, UpdateOptions options, ProgressView& view);
    ~FleetUpdate() override;

    void start();
    // No device is started from now on; the running ones go on to their end.
    void interrupt();
    bool interrupted() const { return interrupted_; }
    // The brake stopped the rollout: some R/W was not started because of it.
    bool braked() const { return braked_; }

    std::vector<DeviceUpdate> results() const;

signals:
    void finished();

private:
    struct Device {
        DeviceUpdate result;
        Plan plan = Plan::Plain;
        bool started = false;
        bool done = false;
        int number = -1; // in the order of starts, for the brake
        qint64 runEndMs = 0; // when its last updater run ended, on its clock
        QDateTime startedAt;
        std::unique_ptr<QProcess> process;
        RunWatch watch;
        QByteArray partial;
        QElapsedTimer clock;
        QElapsedTimer runClock; // the present run's own
        bool starting = false;  // started, and no line from it yet
    };

    void fill();
    bool brakeAllows();
    void record(const Device& d);
    // Whether a new run must wait for the processors (the starts under way, their busy share).
    bool processorsFull();
    // The run of device i has said its first line (or ended): its start is over.
    void startedUp(std::size_t i);
    // A run has ended: what the ended runs cost so far sets the number of runs at once.
    void runCostKnown(double runSeconds);
    void startRun(std::size_t i, bool rewrite);
    void readOutput(std::size_t i);
    void runEnded(std::size_t i, int exitCode, QProcess::ExitStatus status);
    void afterProbe(std::size_t i, Verdict verdict, const AppVersions& after);
    void finishDevice(std::size_t i);
    void show(std::size_t i);
    QString runFolder(Ipv4 address) const;

    UpdateOptions options_;
    ProgressView& view_;
    std::vector<Device> devices_;
    std::vector<std::string> busy_; // per device, as the scan found it
    std::size_t next_ = 0;
    int running_ = 0;
    int limit_ = 1;    // runs at once
    int starting_ = 0; // runs started that have not said anything yet
    int endedRuns_ = 0;
    double runSeconds_ = 0;
    double childrenCpu0_ = 0;
    bool interrupted_ = false;
    bool braked_ = false;
    RolloutBrake brake_;
    bool ended_ = false;
    QTimer tick_;
    QTimer hold_;
    CpuLoad load_; // new runs wait while the machine is saturated
};

} // namespace pyx::fleet
