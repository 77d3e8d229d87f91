#include "AutoRun.h"

#include "fs/FileWrite.h"

#include <QDateTime>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>

#include <cstdio>
#include <unistd.h>

namespace pyx::updater {

bool AutoOutput::open(const QString& logFile) {
    // The JSON form is read by a program: no progress line drawn for a person.
    terminal_ = format_ == ProgressFormat::Text && isatty(fileno(stderr)) != 0;
    if (logFile.isEmpty()) return true;
    std::string why;
    if (OpenForAppending(file_, logFile, &why)) return true;
    file_.setFileName(logFile);
    fileFailed(why);
    return false;
}

void AutoOutput::fileFailed(const std::string& why) {
    std::fprintf(
        stderr, "PYXFWUpdateLAN: ログファイルに記録できません。以降は記録しません（%s: %s）\n",
        qPrintable(QDir::toNativeSeparators(file_.fileName())),
        why.empty() ? qPrintable(file_.errorString()) : why.c_str());
    std::fflush(stderr);
    file_.close();
}

void AutoOutput::toFile(const std::string& text) {
    if (!file_.isOpen()) return;
    const std::string l = stamped(text) + "\n";
    if (file_.write(l.data(), qint64(l.size())) != qint64(l.size()) || !file_.flush()) fileFailed();
}

std::string AutoOutput::stamped(const std::string& text) {
    return QDateTime::currentDateTime()
               .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz "))
               .toStdString() +
           text;
}

void AutoOutput::line(const std::string& text) {
    if (format_ == ProgressFormat::Text) {
        put(stdout, text);
        return;
    }
    event("log", {{"text", QString::fromStdString(text)}});
    toFile(text);
}

void AutoOutput::event(const char* name, QJsonObject fields) {
    fields.insert("event", QString::fromLatin1(name));
    fields.insert("time", QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs));
    const QByteArray json = QJsonDocument(fields).toJson(QJsonDocument::Compact);
    std::fwrite(json.constData(), 1, std::size_t(json.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void AutoOutput::stage(RunStage stage) {
    stage_ = RunStageKey(stage);
    percent_ = -1;
    if (format_ == ProgressFormat::Json) event("stage", {{"stage", QString::fromLatin1(stage_)}});
}

void AutoOutput::version(const char* part, const std::string& version) {
    if (format_ == ProgressFormat::Json)
        event("version", {{"stage", QString::fromStdString(stage_)},
                          {"part", QString::fromLatin1(part)},
                          {"version", QString::fromStdString(version)}});
}

QJsonObject VerdictFields(const RunVerdict& v) {
    auto orNull = [](const std::string& s) {
        return s.empty() ? QJsonValue() : QJsonValue(QString::fromStdString(s));
    };
    QJsonArray lines;
    for (const std::string& l : v.adviceLines) lines.append(QString::fromStdString(l));
    return {{"verdict", QString::fromStdString(v.verdict)},
            {"exit_code", v.exitCode},
            {"reason", orNull(v.reason)},
            {"advice", orNull(v.advice)},
            {"failed_stage", orNull(v.failedStage)},
            {"advice_lines", lines},
            {"rom", orNull(v.rom)},
            {"chip", orNull(v.chip)}};
}

RunVerdict VerdictFromFields(const QJsonObject& o) {
    auto text = [&o](const char* key) { return o.value(key).toString().toStdString(); };
    RunVerdict v;
    v.verdict = text("verdict");
    v.exitCode = o.value("exit_code").toInt(kExitNotFound);
    v.reason = text("reason");
    v.advice = text("advice");
    v.failedStage = text("failed_stage");
    for (const QJsonValue& a : o.value("advice_lines").toArray())
        v.adviceLines.push_back(a.toString().toStdString());
    v.rom = text("rom");
    v.chip = text("chip");
    return v;
}

void AutoOutput::verdict(const RunVerdict& v) {
    if (format_ != ProgressFormat::Json) return; // the log lines have said it
    event("verdict", VerdictFields(v));
}

void AutoOutput::signal(const std::string& name, const char* action, const std::string& text) {
    put(stderr, text);
    if (format_ == ProgressFormat::Json)
        event("signal", {{"signal", QString::fromStdString(name)},
                         {"action", QString::fromLatin1(action)},
                         {"stage", QString::fromStdString(stage_)}});
}

void AutoOutput::errorLine(const std::string& text) {
    put(stderr, text);
}

void AutoOutput::put(std::FILE* stream, const std::string& text) {
    if (progressShown_) std::fputs("\r\033[K", stderr);
    std::fwrite(text.data(), 1, text.size(), stream);
    std::fputc('\n', stream);
    std::fflush(stream);
    toFile(text);
    if (progressShown_) drawProgress();
}

void AutoOutput::title(const std::string& text) {
    if (text.empty() || text == title_) return; // the run empties it between stages
    title_ = text;
    percent_ = -1; // a stage shows a percent once it reports one
    drawProgress();
}

void AutoOutput::gauge(int percent) {
    // The run puts the gauge back to 0 when a stage ends; that is not the next stage's progress,
    // nor a step back of this one's.
    if (percent == percent_ || (percent == 0 && percent_ != 0)) return;
    percent_ = percent;
    if (format_ == ProgressFormat::Json) {
        event("percent", {{"stage", QString::fromStdString(stage_)}, {"percent", percent}});
        return;
    }
    drawProgress();
}

void AutoOutput::drawProgress() {
    if (!terminal_ || title_.empty()) return;
    if (percent_ < 0)
        std::fprintf(stderr, "\r\033[K%s", title_.c_str());
    else
        std::fprintf(stderr, "\r\033[K%s %3d%%", title_.c_str(), percent_);
    std::fflush(stderr);
    progressShown_ = true;
}

void AutoOutput::finish() {
    if (progressShown_) std::fputs("\r\033[K", stderr);
    progressShown_ = false;
    std::fflush(stderr);
}

} // namespace pyx::updater
