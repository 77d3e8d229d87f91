// Real processes on loopback: pyx-rw-sim holding a state folder, and the programs started as a
// user or a production line starts them. The test binary is given the built programs' paths.
#pragma once

#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QMap>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTcpServer>
#include <QUdpSocket>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "SimLauncher.h"
#include "Unprivileged.h"

namespace pyx::test {

// Each test that starts processes has loopback addresses of its own, and so ports of its own,
// and a per-user runtime folder of its own, where the programs keep their R/W locks: tests run
// side by side without meeting. The addresses are a block of fourteen, 127.a.b.(16c+1) to
// 127.a.b.(16c+14), drawn from the test's name and the test program's path (the same every run;
// the same test of two build folders, whose suites the test command runs at the same time, has
// a block in each); outside a test (a tool that shows the windows) the block is 127.0.0.1 to
// 127.0.0.14.
struct TestBlock {
    QString net = QStringLiteral("127.0.0."); // the first three octets
    int base = 0;                             // the fourth octet before the first host
};
inline TestBlock& currentBlock() {
    static TestBlock block;
    return block;
}
inline TestBlock blockOf(const std::string& testName) {
    std::error_code ignored; // no path: the name alone
    const std::string key =
        std::filesystem::read_symlink("/proc/self/exe", ignored).string() + '\n' + testName;
    std::uint32_t h = 2166136261u; // FNV-1a: the same on every machine and run
    for (const unsigned char c : key) h = (h ^ c) * 16777619u;
    // Never 127.0.x.x: the host's own 127.0.0.1 and fixed addresses of earlier runs live there.
    return {QStringLiteral("127.%1.%2.").arg(1 + h % 254).arg((h / 254) % 256),
            int((h / (254 * 256)) % 16) * 16};
}
// host: 1 to 14.
inline QString testAddress(int host) {
    return currentBlock().net + QString::number(currentBlock().base + host);
}
// A range of the block as the tools take it, "127.a.b.x-y".
inline QString testAddressRange(int from, int to) {
    return testAddress(from) + QLatin1Char('-') + QString::number(currentBlock().base + to);
}
// The simulated R/W's address.
inline QString simAddr() {
    return testAddress(2);
}
inline const QString kSimPort = QStringLiteral("9004");

// Gives each test its block and a fresh runtime folder (XDG_RUNTIME_DIR, for it and the programs
// it starts), removed with whatever was left in it when the test ends.
class TestIsolation : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo& test) override {
        currentBlock() = blockOf(std::string(test.test_suite_name()) + "." + test.name());
        saved_ = qgetenv("XDG_RUNTIME_DIR");
        hadSaved_ = qEnvironmentVariableIsSet("XDG_RUNTIME_DIR");
        QByteArray pattern = QDir::tempPath().toLocal8Bit() + "/pyx-test-runtime.XXXXXX";
        if (::mkdtemp(pattern.data())) { // 0700, as the runtime folder must be
            folder_ = QString::fromLocal8Bit(pattern);
            qputenv("XDG_RUNTIME_DIR", pattern);
        }
    }
    void OnTestEnd(const ::testing::TestInfo&) override {
        if (hadSaved_)
            qputenv("XDG_RUNTIME_DIR", saved_);
        else
            qunsetenv("XDG_RUNTIME_DIR");
        if (!folder_.isEmpty()) QDir(folder_).removeRecursively();
        folder_.clear();
        currentBlock() = {};
    }

    QByteArray saved_;
    bool hadSaved_ = false;
    QString folder_;
};
inline const bool kTestIsolationInstalled =
    (::testing::UnitTest::GetInstance()->listeners().Append(new TestIsolation), true);

// A port that is free on the address right now, for TCP and UDP alike; 0 when none was found.
inline quint16 freePort(const QString& address) {
    for (int i = 0; i < 50; ++i) {
        QTcpServer probe;
        if (!probe.listen(QHostAddress(address), 0)) continue;
        const quint16 p = probe.serverPort();
        probe.close();
        QUdpSocket u;
        if (u.bind(QHostAddress(address), p)) return p;
    }
    return 0;
}

// pyx-rw-sim on simAddr() (or another loopback address), TCP port kSimPort, fast line timing,
// ahead of the machine's other work where the test may set that; killed (a power cut) when it
// goes out of scope.
class SimProcess : public pyx::sim::SimLauncher {
public:
    SimProcess(const QString& simPath, const QString& stateDir, const QStringList& extra = {},
               const QString& address = {})
        : SimLauncher(launch(simPath, stateDir, extra, address)) {}

private:
    static pyx::sim::SimLaunch launch(const QString& simPath, const QString& stateDir,
                                    const QStringList& extra, const QString& address) {
        pyx::sim::SimLaunch l;
        l.program = simPath;
        l.stateDir = stateDir;
        l.address = address.isEmpty() ? simAddr() : address;
        l.tcpPort = kSimPort.toInt();
        l.fast = true;
        l.extra = extra;
        // On a busy machine (a sanitizer build beside other work) a simulator at the common
        // priority may answer later than the updater's shortest waits (the bit-rate matching's
        // listening windows, the XPort's reply time); the R/W it stands for is hardware of its
        // own that always has its time. Where the tests may (as root, as in CI), it gets it.
        l.niceness = -10;
        return l;
    }
};

struct ProcessOutcome {
    int exitCode = -1; // -1: did not end in time, -2: crashed
    QString out, err;
};

// The environment of a program started without a display: it must choose the offscreen
// platform itself unless the platform is given.
inline QProcessEnvironment programEnvironment(const QString& home, const QString& platform = {}) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");
    env.remove("QT_QPA_PLATFORM");
    if (!platform.isEmpty()) env.insert("QT_QPA_PLATFORM", platform);
    env.insert("HOME", home);
    // The per-user folders under that home, whatever the caller's own are.
    env.remove("XDG_CONFIG_HOME");
    env.remove("XDG_DATA_HOME");
    return env;
}

// Waits for a started program to end; killed when it does not end in time.
inline ProcessOutcome finish(QProcess& p, int timeoutMs = 600000) {
    ProcessOutcome r;
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished(10000);
        return r;
    }
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -2;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

// Runs a program to its end in programEnvironment(). asUser: as the unprivileged user of
// Unprivileged.h.
inline ProcessOutcome runProgram(const QString& program, QStringList args, const QString& home,
                                 const QString& platform = {}, int timeoutMs = 600000,
                                 bool asUser = false) {
    QProcess p;
    QProcessEnvironment env = programEnvironment(home, platform);
    if (asUser) env.remove("XDG_RUNTIME_DIR"); // the caller's own; the user gets one of its own
    p.setProcessEnvironment(env);
    if (asUser)
        p.start(unprivilegedCommand(program, args), args);
    else
        p.start(program, args);
    return finish(p, timeoutMs);
}

// A file's bytes, also of a file without read permission (made readable to look at it).
inline QByteArray fileBytes(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        f.setPermissions(f.permissions() | QFile::ReadOwner);
        if (!f.open(QIODevice::ReadOnly)) return "<unreadable>";
    }
    return f.readAll();
}

} // namespace pyx::test
