#include "lock/RWAddressLock.h"

#include "tcpip/Ipv4.h"

#include <QCoreApplication>
#include <QDir>
#include <QLockFile>
#include <QStandardPaths>

#ifdef Q_OS_UNIX
#include <unistd.h>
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

} // namespace

RWAddressLock::RWAddressLock(QString folder) : folder_(std::move(folder)) {
    if (folder_.isEmpty())
        folder_ = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder_.isEmpty()) folder_ = QDir::tempPath();
}

RWAddressLock::~RWAddressLock() = default;

QString RWAddressLock::lockPath(const std::string& address) const {
    return folder_ + QStringLiteral("/PYX-RW-") + addressKey(address) + QStringLiteral(".lock");
}

QString RWAddressLock::ownerValue() {
    return QString::number(QCoreApplication::applicationPid());
}

bool RWAddressLock::startedByHolder(const QString& path) const {
    const QString owner = qEnvironmentVariable(kOwnerVariable);
    if (owner.isEmpty()) return false;
#ifdef Q_OS_UNIX
    // Only the process that started this one counts; an inherited value from further up does not.
    if (owner != QString::number(::getppid())) return false;
#endif
    qint64 pid = 0;
    QString host, app;
    return QLockFile(path).getLockInfo(&pid, &host, &app) && QString::number(pid) == owner;
}

bool RWAddressLock::claim(const std::string& address) {
    refusal_.clear();
    const QString path = lockPath(address);
    if (!address_.empty() && lockPath(address_) == path) return true;
    release();
    if (startedByHolder(path)) {
        address_ = address;
        return true;
    }
    QDir().mkpath(folder_);
    auto file = std::make_unique<QLockFile>(path);
    file->setStaleLockTime(0); // a lock is stale only when its program no longer runs
    if (file->tryLock(0)) {
        file_ = std::move(file);
        address_ = address;
        return true;
    }
    if (file->error() == QLockFile::LockFailedError)
        refusal_ = "このR/W（" + QString::fromStdString(address).trimmed().toStdString() +
                   "）は、他のアップデートが使用中です。終了を待ってから、もう一度実行してください。";
    else
        refusal_ = "R/Wの使用中を示すファイルを作成できません（" + QDir::toNativeSeparators(path).toStdString() + "）。";
    return false;
}

void RWAddressLock::release() {
    file_.reset(); // QLockFile removes its file
    address_.clear();
}

} // namespace pyx
