#include "fs/ProgramFolder.h"

#include "fs/FileWrite.h"
#include "fs/UserFolders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace pyx {

bool IsInstalledProgram(const QString& programPath) {
    const QFileInfo program(programPath);
    const QString folder = QDir::cleanPath(program.absolutePath());
    if (QFileInfo(folder).fileName() != QStringLiteral("bin")) return false;
    return QFileInfo(folder + QStringLiteral("/../share/applications/") +
                     program.completeBaseName() + QStringLiteral(".desktop"))
        .isFile();
}

bool KeepsFilesBeside(const QString& programPath) {
    if (IsInstalledProgram(programPath)) return false;
    return ProbeFolderWritable(QFileInfo(programPath).absolutePath(), QStringLiteral("test.dat"));
}

QString PerUserFolder(PerUser kind, const QString& base, const QString& name) {
    QString root = base;
    if (root.isEmpty()) root = SystemPerUserRoot(kind);
    const QString dir = root + QStringLiteral("/OSKEVA/") + name;
    QDir().mkpath(dir);
    return dir;
}

#ifdef Q_OS_UNIX

namespace {

constexpr const char* kOthersCanChange = "他のユーザーが変更できるフォルダです";

bool trustedOwner(uid_t owner) {
    return owner == 0 || owner == ::geteuid();
}

} // namespace

bool OnlyOwnUserCanChange(const QString& folder, std::string* why) {
    // The path as it is used: a link on the way is refused like a folder of another user's, as
    // what it points to is not what was checked the next time it is followed.
    const std::string path =
        QFile::encodeName(QDir::cleanPath(QFileInfo(folder).absoluteFilePath())).toStdString();
    // From the folder up to the root: each one a folder of a trusted owner that only its owner
    // can write; a sticky folder above it written by others keeps its entries to their owners,
    // so there the entry below it must be a trusted owner's. The folder itself admits no one.
    bool belowTrusted = false;
    for (std::string at = path;;) {
        struct stat st {};
        if (::lstat(at.c_str(), &st) != 0) {
            if (why) *why = FileErrorText(errno);
            return false;
        }
        const bool othersWrite = (st.st_mode & (S_IWGRP | S_IWOTH)) != 0;
        if (!S_ISDIR(st.st_mode) || !trustedOwner(st.st_uid) ||
            (othersWrite && !((st.st_mode & S_ISVTX) && belowTrusted))) {
            if (why) *why = kOthersCanChange;
            return false;
        }
        belowTrusted = true; // checked just now
        if (at == "/") return true;
        const std::size_t slash = at.find_last_of('/');
        at = slash == 0 ? std::string("/") : at.substr(0, slash);
    }
}

bool IsOwnFileInOwnFolder(const QString& path, std::string* why) {
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0) {
        if (why) *why = FileErrorText(errno);
        return false;
    }
    if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & (S_IWGRP | S_IWOTH))) {
        if (why) *why = "他のユーザーが変更できるファイルです";
        return false;
    }
    return OnlyOwnUserCanChange(QFileInfo(path).absolutePath(), why);
}

#else

bool OnlyOwnUserCanChange(const QString&, std::string*) {
    return true;
}

bool IsOwnFileInOwnFolder(const QString& path, std::string*) {
    return QFileInfo(path).isFile();
}

#endif

} // namespace pyx
