#include "RunLog.h"

#include "AutoRun.h"
#include "ChipHandoff.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <cstring>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace pyx::updater {

QString RunLogFile::folderFor(const QString& fallbackBase) {
    return fallbackWorkDir(fallbackBase) + QStringLiteral("/logs");
}

void RunLogFile::failed(const QString& path, const QString& why) {
    file_.close();
    problem_ = "ログファイルに記録できません。以降は記録しません（" +
               QDir::toNativeSeparators(path).toStdString() + ": " + why.toStdString() + "）";
}

bool RunLogFile::open(const QString& folder, const QString& program) {
    problem_.clear();
    path_.clear();
    if (!QDir().mkpath(folder)) {
        failed(folder, QStringLiteral("folder cannot be created"));
        return false;
    }
    const QString stem = folder + QLatin1Char('/') + program + QLatin1Char('-') +
                         QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss-zzz"));
    QString path;
    for (int n = 0; n < 10 && !file_.isOpen(); ++n) {
        path = stem + (n ? QStringLiteral("-%1").arg(n) : QString()) + QStringLiteral(".log");
#ifdef Q_OS_UNIX
        // A new plain file only: nothing standing at the name (a link, a FIFO, another run's
        // file) is ever opened or followed.
        const int fd = ::open(QFile::encodeName(path).constData(),
                              O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC,
                              0600);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            failed(path, QString::fromLocal8Bit(std::strerror(errno)));
            return false;
        }
        struct stat st {};
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
            !file_.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) {
            ::close(fd);
            failed(path, QStringLiteral("not a plain file"));
            return false;
        }
        path_ = path;
#else
        file_.setFileName(path);
        if (!file_.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            if (QFileInfo::exists(path)) continue;
            failed(path, file_.errorString());
            return false;
        }
        path_ = path;
#endif
    }
    if (!file_.isOpen()) {
        failed(path, QStringLiteral("no fresh name"));
        return false;
    }
    prune(folder, program);
    return true;
}

void RunLogFile::prune(const QString& folder, const QString& program) const {
    // The names sort by their time stamps; the oldest go first.
    QDir dir(folder);
    const QStringList logs = dir.entryList({program + QStringLiteral("-*.log")},
                                           QDir::Files | QDir::System | QDir::Hidden, QDir::Name);
    for (qsizetype i = 0; i + kKeptFiles < logs.size(); ++i) dir.remove(logs[i]);
}

void RunLogFile::line(const std::string& text) {
    if (!file_.isOpen()) return;
    const std::string l = AutoOutput::stamped(text) + "\n";
    if (file_.write(l.data(), qint64(l.size())) != qint64(l.size()) || !file_.flush())
        failed(path_, file_.errorString());
}

} // namespace pyx::updater
