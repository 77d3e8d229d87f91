#include "SimLauncher.h"

#include <QFile>

#ifndef _WIN32
#include <sys/resource.h>
#endif

namespace pyx::sim {

namespace {

constexpr int kStartMs = 10000;

// "key: value" lines as key -> value; other lines are left out.
QMap<QString, QString> keyValueLines(const QString& text) {
    QMap<QString, QString> out;
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        const qsizetype colon = line.indexOf(QStringLiteral(": "));
        if (colon > 0) out.insert(line.left(colon), line.mid(colon + 2));
    }
    return out;
}

} // namespace

QStringList SimLauncher::arguments(const SimLaunch& l) {
    QStringList args{QStringLiteral("--state"), l.stateDir};
    if (!l.address.isEmpty()) args << QStringLiteral("--addr") << l.address;
    if (l.tcpPort) args << QStringLiteral("--tcp-port") << QString::number(l.tcpPort);
    if (l.udpPort) args << QStringLiteral("--udp-port") << QString::number(l.udpPort);
    if (l.fast) args << QStringLiteral("--fast");
    if (!l.reportFile.isEmpty()) args << QStringLiteral("--report") << l.reportFile;
    return args + l.extra;
}

SimLauncher::SimLauncher(const SimLaunch& launch) : reportFile_(launch.reportFile) {
    if (launch.forwardErrors) proc_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
#ifndef _WIN32 // the simulator runs on Linux; on Windows it keeps the caller's priority
    if (launch.niceness != 0) {
        const int niceness = launch.niceness;
        // Refused without the right to raise it: the simulator runs at the caller's priority.
        proc_.setChildProcessModifier([niceness] { ::setpriority(PRIO_PROCESS, 0, niceness); });
    }
#endif
    proc_.start(launch.program, arguments(launch));
    ready_ = proc_.waitForStarted(kStartMs) && proc_.waitForReadyRead(kStartMs) &&
             proc_.readLine().startsWith("pyx-rw-sim: R/W at");
}

SimLauncher::~SimLauncher() {
    if (proc_.state() == QProcess::NotRunning) return;
    proc_.kill();
    proc_.waitForFinished(kStartMs);
}

int SimLauncher::waitForExit(int ms) {
    if (!proc_.waitForFinished(ms)) return -1;
    return proc_.exitStatus() == QProcess::NormalExit ? proc_.exitCode() : -2;
}

bool SimLauncher::stop(int ms) {
    proc_.terminate();
    return proc_.waitForFinished(ms);
}

std::map<std::string, double> SimLauncher::report() const {
    std::map<std::string, double> out;
    QFile f(reportFile_);
    if (reportFile_.isEmpty() || !f.open(QIODevice::ReadOnly)) return out;
    const auto lines = keyValueLines(QString::fromUtf8(f.readAll()));
    for (auto it = lines.begin(); it != lines.end(); ++it)
        out[it.key().toStdString()] = it.value().toDouble();
    return out;
}

QMap<QString, QString> SimLauncher::inspect(const QString& program, const QString& stateDir) {
    QProcess p;
    p.start(program, {QStringLiteral("--state"), stateDir, QStringLiteral("--inspect")});
    p.waitForFinished(30000);
    return keyValueLines(QString::fromUtf8(p.readAllStandardOutput()));
}

} // namespace pyx::sim
