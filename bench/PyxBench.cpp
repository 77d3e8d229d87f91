// pyx-bench: times a firmware update against the simulated R/W (pyx-rw-sim, line timing on) and
// compares it with the least time the exchange can take.
//
// Two runs, each against a factory-fresh R/W:
//  - the whole update as a user runs it: PYXFWUpdateLAN --auto in a folder of its own, which
//    finds the R/W, writes the control firmware, starts the chip updater it carries and reads the
//    versions back;
//  - the normal-mode update of the control firmware alone, done by the updater's engine in this
//    process over real loopback sockets.
//
// Prints one "key: value" a line; the whole update first:
//   wall_s     wall time, from starting the updater to its end
//   floor_s    bytes on the wire at their line speeds + the device's own work, both as the
//              simulator reports them, + the fixed pauses of the sequence + the device's
//              restarts (the XPort's and the application's, at the simulator's own timing)
//              where no pause covers them; a pause the device's restart overlaps counts once
//   ratio      wall_s / floor_s
//   cpu_s      CPU time of the updater and of the chip updater it started (not the simulator's)
//   cpu_ratio  cpu_s / wall_s
//   wire_s, device_s, pauses_s: the parts of floor_s (pauses_s with the restarts beyond them)
//   startup_s  from starting the updater to its "Find PYX R/W " line (whole update only)
//   exit_s     from its verdict line to its end (whole update only)
//   peak_rss_mb     the largest resident memory of the updater and the chip updater together
//                   (sampled every 20 ms; whole update only)
//   updater_hwm_mb  the updater's own peak resident memory (VmHWM)
//   chip_hwm_mb     the chip updater's own peak resident memory (VmHWM)
// After the chip updater the updater restarts the R/W and at once asks for the chip version; that
// request reaches the R/W while it restarts and is lost. The updater asks again after a short
// reply time, so the wait ends soon after the application listens again; the floor counts the
// device's restart itself.
// then the control firmware alone, with the prefix "control_": from the program-mode request to
// the new ROM version; its CPU time is this process's.
#include "ControlFirmwareUpdate.h"
#include "DeviceTiming.h"
#include "FlashWrRx1.h"
#include "ProcMemory.h"
#include "QuietEngineUi.h"
#include "SimLauncher.h"
#include "XPortUDP1.h"
#include "image/ProgramImage.h"
#include "log/Memo.h"
#include "payloadgen/Payloads.h"
#include "platform/QtPlatform.h"
#include "text/Options.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <map>
#include <optional>
#include <string>

namespace {

double cpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// CPU time of the child processes reaped so far, and of theirs.
double childrenCpuSeconds() {
    rusage ru{};
    getrusage(RUSAGE_CHILDREN, &ru);
    auto secs = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return secs(ru.ru_utime) + secs(ru.ru_stime);
}

quint16 freePort(const QHostAddress& addr) {
    QTcpServer s;
    if (!s.listen(addr, 0)) return 0;
    return s.serverPort();
}

bool fail(const char* what) {
    std::fprintf(stderr, "pyx-bench: %s\n", what);
    return false;
}

struct Options {
    QString simPath = QStringLiteral(PYX_RW_SIM_PATH);
    QString updaterPath = QStringLiteral(PYX_UPDATER_PATH);
    QString address = QStringLiteral("127.0.0.7"); // apart from the tests' 127.0.0.2
    int udpPort = pyx::kXPortUdpPort;              // the updater itself always uses this one
};

struct Figures {
    double wall = 0, floor = 0, cpu = 0, wire = 0, device = 0, pauses = 0;
    double startup = -1, exit = -1; // from the updater's log file; -1 when not known
    long peakKb = -1, updaterHwmKb = -1, chipHwmKb = -1; // whole update only
};

void print(const char* prefix, const Figures& f) {
    std::printf("%swall_s: %.3f\n", prefix, f.wall);
    std::printf("%sfloor_s: %.3f\n", prefix, f.floor);
    std::printf("%sratio: %.4f\n", prefix, f.wall / f.floor);
    std::printf("%scpu_s: %.3f\n", prefix, f.cpu);
    std::printf("%scpu_ratio: %.4f\n", prefix, f.cpu / f.wall);
    std::printf("%swire_s: %.3f\n", prefix, f.wire);
    std::printf("%sdevice_s: %.3f\n", prefix, f.device);
    std::printf("%spauses_s: %.3f\n", prefix, f.pauses);
    if (f.startup >= 0) std::printf("%sstartup_s: %.3f\n", prefix, f.startup);
    if (f.exit >= 0) std::printf("%sexit_s: %.3f\n", prefix, f.exit);
    auto mb = [](long kb) { return double(kb) / 1024.0; };
    if (f.peakKb >= 0) std::printf("%speak_rss_mb: %.1f\n", prefix, mb(f.peakKb));
    if (f.updaterHwmKb >= 0) std::printf("%supdater_hwm_mb: %.1f\n", prefix, mb(f.updaterHwmKb));
    if (f.chipHwmKb >= 0) std::printf("%schip_hwm_mb: %.1f\n", prefix, mb(f.chipHwmKb));
    std::fflush(stdout);
}

// pyx-rw-sim as a child process on a new state folder, reporting its busy and line times into a
// file of that folder.
class SimProcess : public pyx::sim::SimLauncher {
public:
    SimProcess(const Options& o, const QString& folder, quint16 tcpPort, int udpPort)
        : SimLauncher(launch(o, folder, tcpPort, udpPort)) {}

    // Stops it gracefully and reads its last report; false when either fails.
    bool stop(std::map<std::string, double>& report) {
        if (!SimLauncher::stop()) return false;
        report = SimLauncher::report();
        return report.count("busy_ms") && report.count("wire_ms") && report.count("xport_writes") &&
               report.count("xport_restart_ms") && report.count("app_restart_ms");
    }

private:
    static pyx::sim::SimLaunch launch(const Options& o, const QString& folder, quint16 tcpPort,
                                    int udpPort) {
        pyx::sim::SimLaunch l;
        l.program = o.simPath;
        l.stateDir = folder + "/rw-state";
        l.address = o.address;
        l.tcpPort = tcpPort;
        l.udpPort = udpPort;
        l.reportFile = folder + "/sim-report.txt";
        l.forwardErrors = true;
        return l;
    }
};

// The fixed pauses of a normal update, beside the line and the device:
//  - each speed change of the XPort's serial channel (one per configuration write the module
//    took): 200 ms before the configuration endpoint is bound, 100 ms before the record is
//    written; then the module restarts as a whole, and the link is open again once it is back.
//    The updater's own pauses meanwhile (the second during which the channel settles after the
//    write was acknowledged, 200 ms before the endpoint is bound again) lie within that restart
//    when it is the longer, so the change takes the longer of the two;
//  - 100 ms before the bit-rate matching bytes, 100 ms after the new bit rate was acknowledged;
//  - ResWaitTime (1000 ms) after the microcontroller was restarted into the new firmware.
constexpr double kXPortBeforeWriteS = 0.2 + 0.1;
constexpr double kXPortAfterWriteS = 1.0 + 0.2;
constexpr double kBootPausesS = 0.1 + 0.1;
constexpr double kResWaitTimeS = 1.0;
// And in the chip stage:
//  - in the chip updater: the 100 ms start timer of the unattended run, 300 ms after the start
//    of the chip write, 500 ms after its end and 1500 ms after the R/W was restarted;
//  - back in the updater: 200 ms before it restarts the R/W once more.
// The version polls are not counted: each ends at the first answer.
constexpr double kChipStagePausesS = 0.1 + 0.3 + 0.5 + 1.5 + 0.2;

// The speed changes of the XPort's channel: writes configuration writes the module took, which
// restarted it for restartMs in all.
double xportChangesS(double writes, double restartMs) {
    if (writes <= 0) return 0;
    const double restartS = restartMs / 1000.0 / writes;
    return writes * (kXPortBeforeWriteS + std::max(restartS, kXPortAfterWriteS));
}

// The whole update: PYXFWUpdateLAN --auto, copied into a folder of its own so that it extracts
// the chip updater beside itself, against a factory-fresh R/W.
bool wholeUpdate(const Options& o, Figures& out) {
    QTemporaryDir root;
    if (!root.isValid()) return fail("no temporary folder");
    const QString programDir = root.path() + "/PYX";
    const QString program = programDir + "/PYXFWUpdateLAN";
    if (!QDir().mkpath(programDir) || !QFile::copy(o.updaterPath, program))
        return fail("cannot copy PYXFWUpdateLAN");
    const quint16 tcpPort = freePort(QHostAddress(o.address));
    if (tcpPort == 0) return fail("no free TCP port on the loopback address");
    SimProcess sim(o, root.path(), tcpPort, pyx::kXPortUdpPort);
    if (!sim.ready()) return fail("pyx-rw-sim did not start");

    QProcess updater;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");
    env.remove("QT_QPA_PLATFORM");
    env.insert("HOME", root.path());
    updater.setProcessEnvironment(env);
    updater.setStandardInputFile(QProcess::nullDevice());

    const double cpu0 = childrenCpuSeconds();
    const QString logFile = root.path() + "/update.log";
    const qint64 start = QDateTime::currentMSecsSinceEpoch();
    const auto wall0 = std::chrono::steady_clock::now();
    updater.start(program, {"--auto", "--addr", o.address, "--port", QString::number(tcpPort),
                            "--log-file", logFile});
    bool ended = updater.waitForStarted(10000);
    // The memory of the run while it goes on: the updater and, during the chip stage, the chip
    // updater it started. A process's VmHWM is its own peak; the last one read is kept.
    out.peakKb = out.updaterHwmKb = out.chipHwmKb = 0;
    const qint64 pid = updater.processId();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(10);
    while (ended && !updater.waitForFinished(20)) {
        if (updater.state() == QProcess::NotRunning) break;
        if (std::chrono::steady_clock::now() > deadline) {
            ended = false;
            break;
        }
        long total = 0;
        for (const auto& [p, m] : pyx::bench::processTree(pid)) {
            total += m.rssKb;
            long& hwm = p == pid ? out.updaterHwmKb : out.chipHwmKb;
            hwm = std::max(hwm, m.hwmKb);
        }
        out.peakKb = std::max(out.peakKb, total);
    }
    out.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
    const qint64 end = QDateTime::currentMSecsSinceEpoch();
    // The updater is reaped now; it reaped the chip updater itself.
    out.cpu = childrenCpuSeconds() - cpu0;

    std::map<std::string, double> report;
    const bool reported = sim.stop(report);
    const QByteArray log = updater.readAllStandardOutput();
    if (!ended || updater.exitStatus() != QProcess::NormalExit || updater.exitCode() != 0 ||
        !log.contains("アップデートが正常に終了しました。")) {
        std::fprintf(stderr, "%s%s", log.constData(), updater.readAllStandardError().constData());
        return fail("the whole update failed");
    }
    if (!reported) return fail("pyx-rw-sim gave no report");

    out.wire = report["wire_ms"] / 1000.0;
    out.device = report["busy_ms"] / 1000.0;
    // The earlier restarts of the application happen within ResWaitTime and within the chip
    // updater's 1500 ms; the last one, which the updater waits out to read the chip version, is
    // covered by no pause.
    out.pauses = xportChangesS(report["xport_writes"], report["xport_restart_ms"]) +
                 kBootPausesS + kResWaitTimeS + kChipStagePausesS +
                 report["app_restart_ms"] / 1000.0;
    out.floor = out.wire + out.device + out.pauses;

    // Where the program itself spends time outside the exchange: its start and its end, from
    // the time stamps of its log file ("yyyy-MM-dd hh:mm:ss.zzz " and the line).
    QFile f(logFile);
    if (f.open(QIODevice::ReadOnly)) {
        for (const QString& line : QString::fromUtf8(f.readAll()).split('\n')) {
            const qint64 at =
                QDateTime::fromString(line.left(23), "yyyy-MM-dd hh:mm:ss.zzz").toMSecsSinceEpoch();
            if (out.startup < 0 && line.mid(24).startsWith("Find PYX R/W"))
                out.startup = double(at - start) / 1000.0;
            if (line.mid(24) == "アップデートが正常に終了しました。")
                out.exit = double(end - at) / 1000.0;
        }
    }
    return true;
}

// No window: statuses and dialogs go nowhere, the TCP/IP dialog is never shown.
class BenchUi : public pyx::QuietEngineUi {
public:
    BenchUi() : QuietEngineUi(true) {}
    void showErrorBox(const std::string& text) override {
        std::fprintf(stderr, "message: %s\n", text.c_str());
    }
};

// The control firmware alone, by the engine in this process.
bool controlUpdate(const Options& o, Figures& out) {
    QTemporaryDir root;
    if (!root.isValid()) return fail("no temporary folder");
    const quint16 tcpPort = freePort(QHostAddress(o.address));
    if (tcpPort == 0) return fail("no free TCP port on the loopback address");
    SimProcess sim(o, root.path(), tcpPort, o.udpPort);
    if (!sim.ready()) return fail("pyx-rw-sim did not start");

    std::map<std::string, double> report;
    pyx::QtPlatform platform;
    pyx::MemoRecorder memo;
    BenchUi ui;
    pyx::tagRS232CPara settings;
    pyx::TFlashWrRXCont engine(platform, memo, ui, settings);
    engine.TCPIPPara.TCPServAddr = o.address.toStdString();
    engine.TCPIPPara.TCPServPort = tcpPort;
    engine.XPortUdpPort = o.udpPort;
    engine.fDispDebugInfo = 0;
    engine.fDispTxInfo = 0;
    engine.fDispRecInfo = 0;
    if (!engine.ParseSRecords(pyx::ProgramImage::SplitLines(
            pyx::payload::controlFirmwareMot(pyx::payload::kNewRomVersion))))
        return fail("the control firmware does not load");
    if (!engine.FindRW(false, true)) return fail("the simulated R/W was not found");

    constexpr std::uint32_t kResWaitTime = 1000;
    const double wire0 = engine.link().wireSeconds();
    const double cpu0 = cpuSeconds();
    const auto wall0 = std::chrono::steady_clock::now();

    // The updater's control-firmware update of a normal-mode run.
    pyx::ControlUpdateOptions options;
    options.normalMode = true;
    options.resWaitMs = kResWaitTime;
    const pyx::ControlUpdateResult result = pyx::ControlFirmwareUpdate(engine).run(options);
    const bool ok = result.ok();
    const bool version = ok && result.romVersion == pyx::payload::kNewRomVersion;

    out.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
    out.cpu = cpuSeconds() - cpu0;
    out.wire = engine.link().wireSeconds() - wire0;
    engine.CloseLink();
    const bool reported = sim.stop(report);
    if (!ok || !version) {
        for (const auto& l : memo.history()) std::fprintf(stderr, "%s\n", l.c_str());
        return fail("the control-firmware update failed");
    }

    // The device's own work at the simulator's published times: the blank check, the erasure of
    // the 120 blocks below the top 16 KiB, the programming of the used blocks, the CRC.
    out.device =
        (pyx::sim::kBlankCheckMs + 120 * pyx::sim::kEraseBlockMs +
         double(engine.image().UsedBlockCount(true)) * pyx::sim::kProgramMs + pyx::sim::kCrcMs) /
        1000.0;
    if (!reported) return fail("pyx-rw-sim gave no report");
    // The speed changes of the XPort's channel (the search found it at 115200 bit/s: no write
    // before the run), the pauses around the new bit rate, ResWaitTime.
    out.pauses = xportChangesS(report["xport_writes"], report["xport_restart_ms"]) +
                 kBootPausesS + kResWaitTimeS;
    out.floor = out.wire + out.pauses + out.device;
    return true;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    Options o;
    pyx::OptionReader args(argc, argv);
    while (args.next()) {
        std::optional<std::string> v;
        if (args.is("--sim")) {
            if ((v = args.value())) o.simPath = QString::fromLocal8Bit(*v);
        } else if (args.is("--updater")) {
            if ((v = args.value())) o.updaterPath = QString::fromLocal8Bit(*v);
        } else if (args.is("--addr")) {
            if ((v = args.value())) o.address = QString::fromLocal8Bit(*v);
        } else if (args.is("--udp-port")) {
            if (const auto port = args.number(1, 65535, "a port number")) o.udpPort = int(*port);
        } else {
            args.unknown();
        }
    }
    if (args.failed()) {
        fail(args.error().c_str());
        fail("usage: pyx-bench [--sim PATH] [--updater PATH] [--addr A] [--udp-port N]");
        return 1;
    }

    Figures whole, control;
    if (!wholeUpdate(o, whole)) return 1;
    print("", whole);
    if (!controlUpdate(o, control)) return 1;
    print("control_", control);
    return 0;
}
