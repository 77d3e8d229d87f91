// Real processes on loopback: pyx-rw-sim holding a state folder, and the programs started as a
// user or a production line starts them. The test binary is given the built programs' paths.
#pragma once

#include <QFile>
#include <QHostAddress>
#include <QMap>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTcpServer>
#include <QUdpSocket>

#include "Unprivileged.h"

namespace pyxtest {

inline const QString kSimAddr = QStringLiteral("127.0.0.2");
inline const QString kSimPort = QStringLiteral("9004");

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

// pyx-rw-sim on kSimAddr (or another loopback address), fast line timing; killed (a power cut)
// when it goes out of scope.
class SimProcess {
public:
    SimProcess(const QString& simPath, const QString& stateDir, const QStringList& extra = {},
               const QString& address = kSimAddr) {
        proc_.setProgram(simPath);
        proc_.setArguments(
            QStringList{"--state", stateDir, "--addr", address, "--tcp-port", kSimPort, "--fast"} +
            extra);
        proc_.start();
        // Ready once it has said where it is.
        ready_ = proc_.waitForStarted(10000) && proc_.waitForReadyRead(10000) &&
                 proc_.readLine().startsWith("pyx-rw-sim: R/W at");
    }
    ~SimProcess() {
        proc_.kill();
        proc_.waitForFinished(10000);
    }
    bool ready() const { return ready_; }
    // Waits for the simulator to end by itself (a power-cut fault); its exit code, or -1.
    int waitForExit(int ms) {
        if (!proc_.waitForFinished(ms)) return -1;
        return proc_.exitStatus() == QProcess::NormalExit ? proc_.exitCode() : -2;
    }

    // `--inspect` as key -> value.
    static QMap<QString, QString> inspect(const QString& simPath, const QString& stateDir) {
        QProcess p;
        p.start(simPath, {"--state", stateDir, "--inspect"});
        p.waitForFinished(30000);
        QMap<QString, QString> out;
        for (const QString& line : QString::fromUtf8(p.readAllStandardOutput()).split('\n')) {
            const int colon = line.indexOf(QStringLiteral(": "));
            if (colon > 0) out.insert(line.left(colon), line.mid(colon + 2));
        }
        return out;
    }

private:
    QProcess proc_;
    bool ready_ = false;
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

} // namespace pyxtest
