#include "CarriedQuery.h"

#include "text/Trim.h"

#include <QProcess>

#include <map>

namespace pyx::fleet {

namespace {

// The updater answers before it opens any window; this bounds a program that is not one.
constexpr int kAnswerMs = 30000;
constexpr qint64 kMaxAnswerBytes = 4096;

} // namespace

bool parseCarried(const std::string& text, Carried& carried, std::string& error) {
    std::map<std::string, std::string> values;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(start, end - start);
        start = end + 1;
        const auto colon = line.find(": ");
        if (colon != std::string::npos)
            values[line.substr(0, colon)] = pyx::TrimBlanks(line.substr(colon + 2));
    }
    for (const char* key : {"rom_version", "chip_version"})
        if (values[key].empty()) {
            error = std::string("no ") + key + " in the updater's --carried answer";
            return false;
        }
    carried = {values["rom_version"], values["chip_version"]};
    return true;
}

bool askCarried(const QString& updater, Carried& carried, std::string& error) {
    QProcess p;
    p.setProgram(updater);
    p.setArguments({QStringLiteral("--carried")});
    p.setProcessChannelMode(QProcess::SeparateChannels);
    p.start();
    if (!p.waitForFinished(kAnswerMs) || p.exitStatus() != QProcess::NormalExit ||
        p.exitCode() != 0) {
        if (p.state() != QProcess::NotRunning) {
            p.kill();
            p.waitForFinished();
        }
        error = updater.toStdString() + " --carried gave no answer (" +
                p.errorString().toStdString() + ")";
        return false;
    }
    const QByteArray answer = p.readAllStandardOutput().left(kMaxAnswerBytes);
    if (!parseCarried(answer.toStdString(), carried, error)) {
        error = updater.toStdString() + ": " + error;
        return false;
    }
    return true;
}

} // namespace pyx::fleet
