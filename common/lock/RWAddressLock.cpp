#include "lock/RWAddressLock.h"

#include "fs/FileWrite.h"
#include "lock/LockTexts.h"
#include "tcpip/Ipv4.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStandardPaths>

#ifdef Q_OS_UNIX
#include "fs/ProgramFolder.h"

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <vector>
#endif

namespace pyx {

namespace {

// Lower case; an IPv4 address in its plain dotted form; anything but letters, digits, '.' and
// '-' replaced, so that the text is a file name.
QString addressKey(const std::string& address) {
    const std::uint32_t v4 = ParseDottedIpv4(address);
    QString key = v4 != kIpv4None ? QString::fromStdString(DottedIpv4(v4))
                                  : QString::fromStdString(address).trimmed().toLower();
    for (QChar& c : key)
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-')) c = '_';
    return key;
}

// The network this program is on, for the lock's name: an address names one R/W only within
// one network, and programs in two network namespaces (containers, test runs side by side) that
// use the same address talk to two R/Ws. On Linux the namespace's inode tells it; elsewhere
// there is one network and the text is empty.
QString networkKey() {
#ifdef Q_OS_LINUX
    struct stat st {};
    if (::stat("/proc/self/ns/net", &st) == 0)
        return QStringLiteral("-net") + QString::number(st.st_ino);
#endif
    return {};
}

using locktext::busyText;
using locktext::cannotMakeText;

#ifdef Q_OS_UNIX
// The fd of the lock this process holds, for the chip updater it starts (-1 when none).
int heldFd = -1;

void setInherited(int fd, bool inherited) {
    if (fd < 0) return;
    const int flags = ::fcntl(fd, F_GETFD);
    if (flags >= 0) ::fcntl(fd, F_SETFD, inherited ? flags & ~FD_CLOEXEC : flags | FD_CLOEXEC);
}

// The process id written in a lock file by its holder ("" when there is none to read).
std::string ownerOf(int fd) {
    char text[32] = {};
    const ssize_t n = ::pread(fd, text, sizeof text - 1, 0);
    std::string owner;
    for (ssize_t i = 0; i < n && text[i] >= '0' && text[i] <= '9'; ++i) owner += text[i];
    return owner;
}

#ifdef Q_OS_LINUX
// The machine's own mark of an R/W in use, held beside the lock file: a name in the abstract
// socket namespace, which every program of this machine shares, whatever user runs it and
// whatever runtime folder it has, and which is one per network namespace, like the address.
// Nobody can plant or leave it behind: the kernel frees it with the last process that has the
// socket open (the chip updater a run starts inherits it, as it does the lock file).
int heldNameFd = -1;

sockaddr_un rwName(const QString& key, socklen_t& length) {
    sockaddr_un addr {};
    addr.sun_family = AF_UNIX;
    const QByteArray name = "pyx-rw-" + key.toLatin1() + ".lock";
    const std::size_t n = std::min<std::size_t>(std::size_t(name.size()), sizeof addr.sun_path - 1);
    std::memcpy(addr.sun_path + 1, name.constData(), n); // sun_path[0] = 0: abstract
    length = socklen_t(offsetof(sockaddr_un, sun_path) + 1 + n);
    return addr;
}

// The name taken for this program, or -1 (errno EADDRINUSE when another program holds it).
int takeName(const QString& key) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    socklen_t length = 0;
    const sockaddr_un addr = rwName(key, length);
    // Listening, so that a program refused can ask the kernel who holds it.
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&addr), length) != 0 || ::listen(fd, 8) != 0) {
        const int code = errno;
        ::close(fd);
        errno = code;
        return -1;
    }
    return fd;
}

// The holder of the name for a refusal: "1234、ユーザー nobody" ("" when it cannot be told).
std::string nameHolder(const QString& key) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return {};
    socklen_t length = 0;
    const sockaddr_un addr = rwName(key, length);
    ucred who {};
    socklen_t whoLength = sizeof who;
    const bool known = ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), length) == 0 &&
                       ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &who, &whoLength) == 0;
    ::close(fd);
    if (!known) return {};
    passwd entry {};
    passwd* found = nullptr;
    std::vector<char> buffer(4096);
    const std::string user =
        ::getpwuid_r(who.uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found
            ? std::string(found->pw_name)
            : std::to_string(who.uid);
    return std::to_string(who.pid) + "、ユーザー " + user;
}
#endif

// A folder of this program's own for its lock files when the runtime folder cannot be used (not
// there, or one that another user can change): made afresh, so that nothing another user put in
// a shared temporary folder stands in the way. Removed again with the lock.
QString privateLockFolder() {
    for (const QString& base : {QDir::tempPath(), QStringLiteral("/tmp")}) {
        QByteArray pattern = QFile::encodeName(base) + "/pyx-rw-locks.XXXXXX";
        if (!::mkdtemp(pattern.data())) continue;
        const QString made = QFile::decodeName(pattern);
        if (OnlyOwnUserCanChange(made)) return made;
        QDir().rmdir(made); // in a folder of another user's, who could swap it
    }
    return {};
}

// Whatever stands at path that no lock of ours would leave there (a link, a FIFO, an empty
// folder) goes, so that the lock can be made. False when it cannot go (a folder with contents).
bool clearPath(const QByteArray& path) {
    struct stat st {};
    if (::lstat(path.constData(), &st) != 0) return errno == ENOENT;
    if (S_ISREG(st.st_mode)) return true;
    if (S_ISDIR(st.st_mode)) return ::rmdir(path.constData()) == 0;
    return ::unlink(path.constData()) == 0;
}
#endif

} // namespace

RWAddressLock::RWAddressLock(QString folder) : folder_(std::move(folder)), network_(networkKey()) {
    if (!folder_.isEmpty()) return; // the caller's choice
    folder_ = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
#ifdef Q_OS_UNIX
    if (folder_.isEmpty() || !OnlyOwnUserCanChange(folder_)) {
        folder_ = privateLockFolder();
        privateFolder_ = !folder_.isEmpty();
    }
#endif
    if (folder_.isEmpty()) folder_ = QDir::tempPath();
}

RWAddressLock::~RWAddressLock() {
    release();
    if (privateFolder_) QDir().rmdir(folder_);
}

QString RWAddressLock::lockPath(const std::string& address) const {
    return folder_ + QStringLiteral("/PYX-RW-") + addressKey(address) + network_ +
           QStringLiteral(".lock");
}

bool RWAddressLock::claim(const std::string& address) {
    refusal_.clear();
    const QString path = lockPath(address);
    if (!address_.empty() && lockPath(address_) == path) return true;
    release();
    if (!startedByHolder(path)) {
        QDir().mkpath(folder_);
        if (!take(path, address)) return false;
    }
    address_ = address;
    return true;
}

#ifdef Q_OS_UNIX

QString RWAddressLock::ownerValue() {
    return QString::number(QCoreApplication::applicationPid()) + QLatin1Char(':') +
           QString::number(heldFd);
}

RWAddressLock::InheritedByChildren::InheritedByChildren() {
    setInherited(heldFd, true);
#ifdef Q_OS_LINUX
    setInherited(heldNameFd, true);
#endif
}

RWAddressLock::InheritedByChildren::~InheritedByChildren() {
    setInherited(heldFd, false);
#ifdef Q_OS_LINUX
    setInherited(heldNameFd, false);
#endif
}

bool RWAddressLock::startedByHolder(const QString& path) {
    const QString owner = qEnvironmentVariable(kOwnerVariable);
    const qsizetype colon = owner.indexOf(QLatin1Char(':'));
    if (colon < 0) return false;
    // Only the process that started this one counts; an inherited value from further up does not.
    if (owner.left(colon) != QString::number(::getppid())) return false;
    bool ok = false;
    const int fd = owner.mid(colon + 1).toInt(&ok);
    if (!ok || fd < 0) return false;
    // The descriptor must be the open lock file of this very path...
    struct stat inherited {}, named {};
    if (::fstat(fd, &inherited) != 0 || !S_ISREG(inherited.st_mode) ||
        ::stat(QFile::encodeName(path).constData(), &named) != 0 ||
        inherited.st_dev != named.st_dev || inherited.st_ino != named.st_ino)
        return false;
    // ... and hold its lock: the lock belongs to the open file, which the starting run shares
    // with this program, so taking it again succeeds only for that file.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) return false;
    setInherited(fd, false);
    fd_ = fd;
    adopted_ = true;
    heldFd = fd;
    return true;
}

bool RWAddressLock::take(const QString& path, const std::string& address) {
#ifdef Q_OS_LINUX
    // The machine's mark first: a run of another user, or with another runtime folder, holds
    // the same name for the same R/W.
    const int nameFd = takeName(addressKey(address));
    if (nameFd < 0) {
        const int code = errno;
        refusal_ = code == EADDRINUSE ? busyText(address, path, nameHolder(addressKey(address)))
                                      : cannotMakeText(path, FileErrorText(code));
        return false;
    }
    if (!takeFile(path, address)) {
        ::close(nameFd);
        return false;
    }
    nameFd_ = nameFd;
    heldNameFd = nameFd;
    return true;
#else
    return takeFile(path, address);
#endif
}

bool RWAddressLock::takeFile(const QString& path, const std::string& address) {
    const QByteArray name = QFile::encodeName(path);
    // A few tries: another program may remove its released file between our open and our lock.
    for (int attempt = 0; attempt < 5; ++attempt) {
        if (!clearPath(name)) {
            refusal_ = cannotMakeText(path, FileErrorText(errno));
            return false;
        }
        const int fd = ::open(name.constData(),
                              O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == ELOOP || errno == EISDIR || errno == ENXIO) continue; // planted anew
            refusal_ = cannotMakeText(path, FileErrorText(errno));
            return false;
        }
        struct stat opened {}, named {};
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int code = errno;
            refusal_ = code == EWOULDBLOCK ? busyText(address, path, ownerOf(fd))
                                           : cannotMakeText(path, FileErrorText(code));
            ::close(fd);
            return false;
        }
        // Still the file at the path (not one removed meanwhile by a holder that let go)?
        if (::fstat(fd, &opened) != 0 || ::lstat(name.constData(), &named) != 0 ||
            opened.st_dev != named.st_dev || opened.st_ino != named.st_ino) {
            ::close(fd);
            continue;
        }
        // The holder's process id, for a refusal to name; a stale one is simply written over.
        const QByteArray pid = QByteArray::number(QCoreApplication::applicationPid()) + '\n';
        if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, pid.constData(), size_t(pid.size()), 0) < 0) {
            // The lock holds without its note; only a refusal would miss the process id.
        }
        fd_ = fd;
        adopted_ = false;
        heldFd = fd;
        return true;
    }
    refusal_ = cannotMakeText(path, {});
    return false;
}

void RWAddressLock::release() {
    if (fd_ >= 0) {
        // The file goes with the lock, while still held, so that nobody locks it in between;
        // a lock handed over by the starting run stays with that run, which removes it.
        if (!adopted_) ::unlink(QFile::encodeName(lockPath(address_)).constData());
        ::close(fd_);
        if (heldFd == fd_) heldFd = -1;
        fd_ = -1;
    }
#ifdef Q_OS_LINUX
    if (nameFd_ >= 0) {
        ::close(nameFd_);
        if (heldNameFd == nameFd_) heldNameFd = -1;
        nameFd_ = -1;
    }
#endif
    adopted_ = false;
    address_.clear();
}

#endif // Q_OS_UNIX (Windows: RWAddressLockWin.cpp)

} // namespace pyx
