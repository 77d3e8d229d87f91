#include "fs/FileWrite.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace pyx {

std::string FileErrorText(int error) {
    switch (error) {
    case 0:
        return "不明なエラー";
    case ENOSPC:
#ifdef EDQUOT
    case EDQUOT:
#endif
        return "ディスクの空きが足りません";
    case EACCES:
    case EPERM:
        return "書き込みの権限がありません";
    case EROFS:
        return "読み取り専用のドライブです";
    case ENOENT:
    case ENOTDIR:
        return "フォルダがありません";
    case EISDIR:
        return "フォルダです";
    case EFBIG:
        return "ファイルが大きすぎます";
    default:
        return std::strerror(error);
    }
}

#ifdef Q_OS_UNIX

namespace {

mode_t modeOf(QFileDevice::Permissions p) {
    mode_t m = 0;
    if (p & QFileDevice::ReadOwner) m |= S_IRUSR;
    if (p & QFileDevice::WriteOwner) m |= S_IWUSR;
    if (p & QFileDevice::ExeOwner) m |= S_IXUSR;
    if (p & QFileDevice::ReadGroup) m |= S_IRGRP;
    if (p & QFileDevice::WriteGroup) m |= S_IWGRP;
    if (p & QFileDevice::ExeGroup) m |= S_IXGRP;
    if (p & QFileDevice::ReadOther) m |= S_IROTH;
    if (p & QFileDevice::WriteOther) m |= S_IWOTH;
    if (p & QFileDevice::ExeOther) m |= S_IXOTH;
    return m;
}

bool writeAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) {
            errno = ENOSPC;
            return false;
        }
        data += n;
        size -= std::size_t(n);
    }
    return true;
}

// A new file with a fresh name in folder, starting with stem: created exclusively, so nothing
// that already stands there (a link planted under a guessable name) is ever opened.
int createFresh(const QByteArray& folder, const QByteArray& stem, QByteArray& made) {
    QByteArray pattern = folder + '/' + stem + ".XXXXXX";
    const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd >= 0) made = pattern;
    return fd;
}

void setError(std::string* error, int code) {
    if (error) *error = FileErrorText(code);
}

} // namespace

bool WriteFileWhole(const QString& path, const QByteArray& bytes, std::string* error,
                    const FileWriteOptions& options) {
    const QByteArray target = QFile::encodeName(path);
    const QFileInfo info(path);
    const QByteArray folder = QFile::encodeName(info.absolutePath());

    mode_t mode = modeOf(options.permissions);
    struct stat old {};
    if (::lstat(target.constData(), &old) == 0) {
        if (S_ISDIR(old.st_mode)) {
            setError(error, EISDIR);
            return false;
        }
        if (options.keepPermissions && S_ISREG(old.st_mode)) mode = old.st_mode & 07777;
    }
    if (mode == modeOf(options.permissions)) {
        const mode_t mask = ::umask(0); // a new file follows the user's mask, as open() would
        ::umask(mask);
        mode &= ~mask;
    }

    QByteArray temp;
    const int fd = createFresh(folder, "." + QFile::encodeName(info.fileName()), temp);
    if (fd < 0) {
        setError(error, errno);
        return false;
    }
    auto fail = [&](int code) {
        ::unlink(temp.constData());
        setError(error, code);
        return false;
    };
    if (!writeAll(fd, bytes.constData(), std::size_t(bytes.size())) || ::fchmod(fd, mode) != 0 ||
        ::fsync(fd) != 0) {
        const int code = errno;
        ::close(fd);
        return fail(code);
    }
    if (::close(fd) != 0) return fail(errno);
    // rename() replaces the name: a link standing at the target is replaced, not followed.
    if (::rename(temp.constData(), target.constData()) != 0) return fail(errno);
    // The rename itself reaches the disk with the folder.
    const int dir = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}

bool OpenForAppending(QFile& file, const QString& path, std::string* error) {
    // A link is not followed (nothing is created where it points), a FIFO does not block the
    // open, and only a regular file is taken.
    const int fd = ::open(QFile::encodeName(path).constData(),
                          O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
    if (fd < 0) {
        const int code = errno;
        setError(error, code);
        if (error && code == ELOOP) *error = "リンクです";
        return false;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        if (error) *error = "通常のファイルではありません";
        return false;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    file.setFileName(path);
    if (!file.open(fd, QIODevice::WriteOnly | QIODevice::Append, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        if (error) *error = file.errorString().toStdString();
        return false;
    }
    return true;
}

bool ProbeFolderWritable(const QString& folder, const QString& probeName, std::string* error) {
    QByteArray made;
    const int fd = createFresh(QFile::encodeName(folder), QFile::encodeName(probeName), made);
    if (fd < 0) {
        setError(error, errno);
        return false;
    }
    const char probe[4] = {'P', 'Y', 'X', 0};
    bool ok = writeAll(fd, probe, sizeof probe) && ::fsync(fd) == 0;
    int code = ok ? 0 : errno;
    if (::close(fd) != 0 && ok) {
        ok = false;
        code = errno;
    }
    if (::unlink(made.constData()) != 0 && ok) {
        ok = false;
        code = errno;
    }
    if (!ok) setError(error, code);
    return ok;
}

#endif

} // namespace pyx
