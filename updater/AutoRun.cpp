#include "AutoRun.h"

#include <QDateTime>

#include <cstdio>
#include <unistd.h>

namespace pyx::updater {

bool AutoOutput::open(const QString& logFile) {
    terminal_ = isatty(fileno(stderr)) != 0;
    if (logFile.isEmpty()) return true;
    file_.setFileName(logFile);
    return file_.open(QIODevice::WriteOnly | QIODevice::Append);
}

std::string AutoOutput::stamped(const std::string& text) {
    return QDateTime::currentDateTime()
               .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz "))
               .toStdString() +
           text;
}

void AutoOutput::line(const std::string& text) {
    if (progressShown_) std::fputs("\r\033[K", stderr);
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
    if (file_.isOpen()) {
        file_.write(stamped(text).c_str());
        file_.write("\n");
        file_.flush();
    }
    if (progressShown_) drawProgress();
}

void AutoOutput::title(const std::string& text) {
    if (text.empty() || text == title_) return; // the run empties it between stages
    title_ = text;
    percent_ = 0;
    drawProgress();
}

void AutoOutput::gauge(int percent) {
    if (percent == percent_) return;
    percent_ = percent;
    drawProgress();
}

void AutoOutput::drawProgress() {
    if (!terminal_ || title_.empty()) return;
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
