// Windows: the fresh file is created exclusively (never through what stands at its name) with
// write-through, flushed, and moved over the target with MoveFileExW, which replaces the name
// and reaches the disk before it returns. The system's error codes are told in the same texts
// as on Unix.
#include "fs/FileWrite.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <system_error>

#include <windows.h>

namespace pyx {

namespace {

std::wstring nativePath(const QString& path) {
    return QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath()).toStdWString();
}

void setError(std::string* error, DWORD code) {
    if (error) *error = SystemErrorText(code);
}

// A new file with a fresh name in folder, starting with stem; its name in made.
HANDLE createFresh(const QString& folder, const QString& stem, std::wstring& made) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString name = folder + QLatin1Char('/') + stem + QLatin1Char('.') +
                             QString::number(QRandomGenerator::global()->generate(), 36);
        made = nativePath(name);
        const HANDLE h = ::CreateFileW(made.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                       FILE_ATTRIBUTE_NORMAL | FILE_FLAG_WRITE_THROUGH, nullptr);
        if (h != INVALID_HANDLE_VALUE || ::GetLastError() != ERROR_FILE_EXISTS) return h;
    }
    return INVALID_HANDLE_VALUE;
}

bool writeAll(HANDLE h, const char* data, qint64 size) {
    while (size > 0) {
        const DWORD chunk = DWORD(std::min<qint64>(size, 1 << 20));
        DWORD written = 0;
        if (!::WriteFile(h, data, chunk, &written, nullptr)) return false;
        if (written == 0) {
            ::SetLastError(ERROR_DISK_FULL);
            return false;
        }
        data += written;
        size -= written;
    }
    return true;
}

} // namespace

std::string SystemErrorText(unsigned long code) {
    switch (code) {
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return FileErrorText(ENOSPC);
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
        return FileErrorText(EACCES);
    case ERROR_WRITE_PROTECT:
        return FileErrorText(EROFS);
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_DIRECTORY:
        return FileErrorText(ENOENT);
    case ERROR_FILE_TOO_LARGE:
        return FileErrorText(EFBIG);
    default:
        return code == 0 ? FileErrorText(0) : std::system_category().message(int(code));
    }
}

bool WriteFileWhole(const QString& path, const QByteArray& bytes, std::string* error,
                    const FileWriteOptions& options) {
    const QFileInfo info(path);
    const std::wstring target = nativePath(path);
    const DWORD old = ::GetFileAttributesW(target.c_str());
    if (old != INVALID_FILE_ATTRIBUTES && (old & FILE_ATTRIBUTE_DIRECTORY)) {
        if (error) *error = FileErrorText(EISDIR);
        return false;
    }
    // Windows knows only "read-only" of the permissions: a read-only file stays so when kept.
    const bool readOnly = options.keepPermissions && old != INVALID_FILE_ATTRIBUTES
                              ? (old & FILE_ATTRIBUTE_READONLY) != 0
                              : !(options.permissions & QFileDevice::WriteOwner);

    std::wstring temp;
    const HANDLE h = createFresh(info.absolutePath(), QLatin1Char('.') + info.fileName(), temp);
    if (h == INVALID_HANDLE_VALUE) {
        setError(error, ::GetLastError());
        return false;
    }
    auto fail = [&](DWORD code) {
        ::DeleteFileW(temp.c_str());
        setError(error, code);
        return false;
    };
    if (!writeAll(h, bytes.constData(), bytes.size()) || !::FlushFileBuffers(h)) {
        const DWORD code = ::GetLastError();
        ::CloseHandle(h);
        return fail(code);
    }
    if (!::CloseHandle(h)) return fail(::GetLastError());
    if (readOnly && !::SetFileAttributesW(temp.c_str(), FILE_ATTRIBUTE_READONLY))
        return fail(::GetLastError());
    // A read-only file at the target is replaced too, as rename() replaces it on Unix.
    if (old != INVALID_FILE_ATTRIBUTES && (old & FILE_ATTRIBUTE_READONLY))
        ::SetFileAttributesW(target.c_str(), old & ~DWORD(FILE_ATTRIBUTE_READONLY));
    if (!::MoveFileExW(temp.c_str(), target.c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        const DWORD code = ::GetLastError();
        if (old != INVALID_FILE_ATTRIBUTES && (old & FILE_ATTRIBUTE_READONLY))
            ::SetFileAttributesW(target.c_str(), old);
        return fail(code);
    }
    return true;
}

bool OpenForAppending(QFile& file, const QString& path, std::string* error) {
    file.setFileName(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Append)) return true;
    if (error) *error = file.errorString().toStdString();
    return false;
}

bool ProbeFolderWritable(const QString& folder, const QString& probeName, std::string* error) {
    std::wstring made;
    const HANDLE h = createFresh(folder, probeName, made);
    if (h == INVALID_HANDLE_VALUE) {
        setError(error, ::GetLastError());
        return false;
    }
    const char probe[4] = {'P', 'Y', 'X', 0};
    bool ok = writeAll(h, probe, sizeof probe) && ::FlushFileBuffers(h);
    DWORD code = ok ? 0 : ::GetLastError();
    if (!::CloseHandle(h) && ok) {
        ok = false;
        code = ::GetLastError();
    }
    if (!::DeleteFileW(made.c_str()) && ok) {
        ok = false;
        code = ::GetLastError();
    }
    if (!ok) setError(error, code);
    return ok;
}

} // namespace pyx
