#include "AutoRun.h"

#include <QDateTime>
#include <QDir>

#include <cstdio>
#include <unistd.h>

namespace pyx::updater {

bool AutoOutput::open(const QString& logFile) {
    terminal_ = isatty(fileno(stderr)) != 0;
    if (logFile.isEmpty()) return true;
    file_.setFileName(logFile);
    if (file_.open(QIODevice::WriteOnly | QIODevice::Append)) return true;
    fileFailed();
    return false;
}

void AutoOutput::fileFailed() {
    std::fprintf(stderr, "PYXFWUpdateLAN: ログファイルに記録できません。以降は記録しません（%s: %s）\n",
                 qPrintable(QDir::toNativeSeparators(file_.fileName())),
                 qPrintable(file_.errorString()));
    std::fflush(stderr);
    file_.close();
}

void AutoOutput::toFile(const std::string& text) {
    if (!file_.isOpen()) return;
    const std::string l = stamped(text) + "\n";
    if (file_.write(l.data(), qint64(l.size())) != qint64(l.size()) || !file_.flush())
        fileFailed();
}

std::string AutoOutput::stamped(const std::string& text) {
    return QDateTime::currentDateTime()
               .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz "))
               .toStdString() +
           text;
}

void AutoOutput::line(const std::string& text) {
    put(stdout, text);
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
    // The run puts the gauge back to 0 when a stage ends; that is not the next stage's progress.
    if (percent == percent_ || (percent_ < 0 && percent == 0)) return;
    percent_ = percent;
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
