// pyx-rw-sim as a child process of a test or a benchmark: started on a state folder, an address
// and ports of the caller's choosing, ready once it has said where it is, stopped gracefully or
// killed (a power cut).
#pragma once

#include <QMap>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <map>
#include <string>

namespace pyx::sim {

struct SimLaunch {
    QString program;            // pyx-rw-sim
    QString stateDir;           // --state
    QString address;            // --addr; empty: the simulator's own default
    int tcpPort = 0;            // --tcp-port; 0: the simulator's own default
    int udpPort = 0;            // --udp-port; 0: the simulator's own default
    bool fast = false;          // --fast: no line timing
    QString reportFile;         // --report: its busy and line times kept in this file
    QStringList extra;          // further arguments (--boot, --fault ...)
    bool forwardErrors = false; // its standard error goes to the caller's
    // Its scheduling priority, as nice(1) takes it: a negative one (a process that answers
    // before the machine's other work, as the R/W's own hardware would) where the caller may
    // give it, else the caller's own.
    int niceness = 0;
};

class SimLauncher {
public:
    // Starts it and waits (up to 10 s each) for it to start and to print its first line.
    explicit SimLauncher(const SimLaunch& launch);
    // Kills it when it still runs: a power cut.
    ~SimLauncher();
    SimLauncher(const SimLauncher&) = delete;
    SimLauncher& operator=(const SimLauncher&) = delete;

    // Whether its first line was "pyx-rw-sim: R/W at ...".
    bool ready() const { return ready_; }
    // Asks it to stop (SIGTERM) without waiting.
    void terminate() { proc_.terminate(); }
    // Waits for it to end; its exit code, -1 when it did not end in time, -2 when it crashed.
    int waitForExit(int ms);
    // Asks it to stop and waits for it; false when it did not end in time.
    bool stop(int ms = 10000);
    // The figures of the report file ("key: value" lines; see --report).
    std::map<std::string, double> report() const;

    // The arguments the launch gives it.
    static QStringList arguments(const SimLaunch& launch);
    // `--inspect` of a state folder as key -> value.
    static QMap<QString, QString> inspect(const QString& program, const QString& stateDir);

private:
    QProcess proc_;
    QString reportFile_;
    bool ready_ = false;
};

} // namespace pyx::sim
