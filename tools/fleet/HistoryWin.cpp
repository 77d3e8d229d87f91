// Windows: the history file opened for appending only (FILE_APPEND_DATA), so that each write
// lands whole at the end however many fleets append at once; a link at the path is refused, as
// is anything but a file on a disk.
#include "History.h"

#include "fs/FileWrite.h"

#include <QDir>

#include <fcntl.h>
#include <io.h>
#include <windows.h>

namespace pyx::fleet {

History::~History() {
    if (fd_ >= 0) ::_close(fd_);
}

bool History::open(const QString& path, std::string& why) {
    const std::wstring name = QDir::toNativeSeparators(path).toStdWString();
    const DWORD attributes = ::GetFileAttributesW(name.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        why = "a link, not a file";
        return false;
    }
    const HANDLE h = ::CreateFileW(name.c_str(), FILE_APPEND_DATA | SYNCHRONIZE,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                                   FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        why = SystemErrorText(::GetLastError());
        return false;
    }
    if (::GetFileType(h) != FILE_TYPE_DISK) {
        ::CloseHandle(h);
        why = "not a regular file";
        return false;
    }
    const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(h), _O_APPEND | _O_BINARY);
    if (fd < 0) {
        ::CloseHandle(h);
        why = FileErrorText(0);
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
    DWORD written = 0;
    const HANDLE h = reinterpret_cast<HANDLE>(::_get_osfhandle(fd_));
    if (::WriteFile(h, line.constData(), DWORD(line.size()), &written, nullptr) &&
        written == DWORD(line.size()))
        return true;
    why = written == 0 ? SystemErrorText(::GetLastError()) : "written in part (the disk is full?)";
    return false;
}

} // namespace pyx::fleet
