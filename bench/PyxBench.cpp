// pyx-bench: times the normal-mode update of the control firmware, done by the updater's engine
// over real loopback sockets against the simulated R/W (pyx-rw-sim, line timing on), and
// compares it with the least time the exchange can take.
//
// Prints one "key: value" a line:
//   wall_s     wall time of the update, from the program-mode request to the new ROM version
//   floor_s    bytes on the wire at their line speeds + the fixed pauses of the sequence + the
//              device's own erase/program/check times at the simulator's published rates
//   ratio      wall_s / floor_s
//   cpu_s      process CPU time spent meanwhile
//   cpu_ratio  cpu_s / wall_s
#include "DeviceTiming.h"
#include "FlashWrRx1.h"
#include "XPortUDP1.h"
#include "image/ProgramImage.h"
#include "log/Memo.h"
#include "payloadgen/Payloads.h"
#include "platform/QtPlatform.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <string>

namespace {

// No window: statuses and dialogs go nowhere, the TCP/IP dialog is never shown.
class BenchUi : public pyx::EngineUi {
public:
    void setStatusText(const std::string&) override {}
    void setGauge(int) override {}
    std::unique_ptr<pyx::WaitDialog> createWaitDialog() override {
        struct None : pyx::WaitDialog {
            void prepare(const std::string&, const std::string&) override {}
            void show() override {}
            void hide() override {}
        };
        return std::make_unique<None>();
    }
    void showErrorBox(const std::string& text) override {
        std::fprintf(stderr, "message: %s\n", text.c_str());
    }
    bool runTcpIpDialog(pyx::TcpIpDialogData&) override { return true; }
    void requestClose() override {}
    int cpuProg() const override { return 1; }
};

double cpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

quint16 freePort(const QHostAddress& addr) {
    QTcpServer s;
    if (!s.listen(addr, 0)) return 0;
    return s.serverPort();
}

int fail(const char* what) {
    std::fprintf(stderr, "pyx-bench: %s\n", what);
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QString simPath = QStringLiteral(PYX_RW_SIM_PATH);
    QString address = QStringLiteral("127.0.0.2");
    int udpPort = pyx::kXPortUdpPort;
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == "--sim")
            simPath = args[i + 1];
        else if (args[i] == "--addr")
            address = args[i + 1];
        else if (args[i] == "--udp-port")
            udpPort = args[i + 1].toInt();
        else
            return fail("usage: pyx-bench [--sim PATH] [--addr A] [--udp-port N]");
    }

    QTemporaryDir state;
    if (!state.isValid()) return fail("no temporary folder");
    const quint16 tcpPort = freePort(QHostAddress(address));
    if (tcpPort == 0) return fail("no free TCP port on the loopback address");

    QProcess sim;
    sim.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    sim.start(simPath, {"--state", state.path(), "--addr", address, "--tcp-port",
                        QString::number(tcpPort), "--udp-port", QString::number(udpPort)});
    if (!sim.waitForStarted(5000)) return fail("pyx-rw-sim did not start");
    auto stopSim = [&] {
        sim.terminate();
        if (!sim.waitForFinished(3000)) sim.kill();
        sim.waitForFinished(3000);
    };
    // Wait until it accepts connections.
    bool up = false;
    for (int i = 0; i < 100 && !up; ++i) {
        QTcpSocket probe;
        probe.connectToHost(address, tcpPort);
        up = probe.waitForConnected(100);
        if (!up) QThread::msleep(50);
    }
    if (!up) {
        stopSim();
        return fail("pyx-rw-sim does not listen");
    }

    pyx::QtPlatform platform;
    pyx::MemoRecorder memo;
    BenchUi ui;
    pyx::tagRS232CPara settings;
    pyx::TFlashWrRXCont engine(platform, memo, ui, settings);
    engine.TCPIPPara.TCPServAddr = address.toStdString();
    engine.TCPIPPara.TCPServPort = tcpPort;
    engine.XPortUdpPort = udpPort;
    engine.fDispDebugInfo = 0;
    engine.fDispTxInfo = 0;
    engine.fDispRecInfo = 0;
    if (!engine.ParseSRecords(pyx::ProgramImage::SplitLines(
            pyx::payload::controlFirmwareMot(pyx::payload::kNewRomVersion)))) {
        stopSim();
        return fail("the control firmware does not load");
    }
    if (!engine.FindRW(false, true)) {
        stopSim();
        return fail("the simulated R/W was not found");
    }

    constexpr std::uint32_t kResWaitTime = 1000;
    const double wire0 = engine.link().wireSeconds();
    const double cpu0 = cpuSeconds();
    const auto wall0 = std::chrono::steady_clock::now();

    bool ok = engine.SetProgMode();
    engine.RxFlush();
    ok = ok && (engine.SetLinkSpeed(1), engine.OpenLink());
    engine.RxFlush();
    ok = ok && engine.BootSetup() && engine.EnterProgState(true) && engine.EraseUserArea(true) &&
         engine.WriteUserArea(nullptr, true) && engine.VerifyCRC();
    bool version = false;
    if (ok) {
        engine.RestartTarget();
        platform.sleep(kResWaitTime);
        engine.RxFlush();
        version = engine.GetRomVersion(false) && engine.RomVersion == pyx::payload::kNewRomVersion;
    }

    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
    const double cpu = cpuSeconds() - cpu0;
    const double wire = engine.link().wireSeconds() - wire0;
    engine.CloseLink();
    stopSim();
    if (!ok || !version) {
        for (const auto& l : memo.history()) std::fprintf(stderr, "%s\n", l.c_str());
        return fail("the update failed");
    }

    // The device's own work at the simulator's published times: the blank check, the erasure of
    // the 120 blocks below the top 16 KiB, the programming of the used blocks, the CRC.
    const double device =
        (pyxsim::kBlankCheckMs + 120 * pyxsim::kEraseBlockMs +
         double(engine.image().UsedBlockCount(true)) * pyxsim::kProgramMs + pyxsim::kCrcMs) /
        1000.0;

    // Fixed pauses: two XPort speed changes (200 ms bind, 100 ms pause, 1 s settle, 200 ms bind
    // again), the pauses before bit-rate matching and after the new bit rate, and the wait for
    // the restarted application.
    const double pauses = 2 * 1.5 + 0.1 + 0.1 + kResWaitTime / 1000.0;
    const double floor = wire + pauses + device;

    std::printf("wall_s: %.3f\n", wall);
    std::printf("floor_s: %.3f\n", floor);
    std::printf("ratio: %.4f\n", wall / floor);
    std::printf("cpu_s: %.3f\n", cpu);
    std::printf("cpu_ratio: %.4f\n", cpu / wall);
    std::printf("wire_s: %.3f\n", wire);
    std::printf("pauses_s: %.3f\n", pauses);
    std::printf("device_s: %.3f\n", device);
    return 0;
}
