#include "History.h"

#include "fs/FileWrite.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#ifdef Q_OS_UNIX // (Windows: the file in HistoryWin.cpp)
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace pyx::fleet {

QByteArray historyLine(const DeviceUpdate& d, const QDateTime& started) {
    QJsonObject o = updateObject(d);
    o.insert("time", started.toUTC().toString(Qt::ISODateWithMs));
    return QJsonDocument(o).toJson(QJsonDocument::Compact) + '\n';
}

#ifdef Q_OS_UNIX
History::~History() {
    if (fd_ >= 0) ::close(fd_);
}

bool History::open(const QString& path, std::string& why) {
    const QByteArray name = path.toLocal8Bit();
    // Non-blocking, so that a FIFO planted at the path cannot hang the open.
    const int fd = ::open(name.constData(),
                          O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
    if (fd < 0) {
        why = errno == ELOOP ? "a link, not a file" : FileErrorText(errno);
        return false;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        why = "not a regular file";
        return false;
    }
    fd_ = fd;
    return true;
}

bool History::append(const QByteArray& line, std::string& why) {
    if (fd_ < 0) {
        why = "not open";
        return false;
    }
    const ssize_t n = ::write(fd_, line.constData(), std::size_t(line.size()));
    if (n == line.size()) return true;
    why = n < 0 ? FileErrorText(errno) : "written in part (the disk is full?)";
    return false;
}
#endif

} // namespace pyx::fleet
