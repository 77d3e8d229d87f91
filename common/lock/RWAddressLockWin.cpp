// Windows: the lock is an exclusive byte-range lock (LockFileEx) on the open lock file, on a byte
// far past its text so that the holder's process id stays readable to others. Windows drops it
// when its process ends, however it ends. The chip updater a run starts inherits the open file
// (its handle named with the run's process id in kOwnerVariable) and locks a second byte of it,
// which a program that takes the lock must find free too: killed during the chip stage, the run
// leaves the R/W locked until the chip updater has ended. The file itself stays when the lock is
// given back: a file that nobody locks is simply taken by the next program.
#include "lock/RWAddressLock.h"

#include "fs/FileWrite.h"
#include "lock/LockTexts.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <windows.h>
#include <tlhelp32.h>

namespace pyx {

namespace {

using locktext::busyText;
using locktext::cannotMakeText;

// The locked bytes, at 4 GiB, never part of the text: the run's and the chip updater's.
constexpr DWORD kLockOffsetHigh = 1;
constexpr DWORD kRunByte = 0;
constexpr DWORD kChipUpdaterByte = 1;

// The handle of the lock this process holds, for the chip updater it starts (null when none).
HANDLE heldHandle = nullptr;

std::wstring nativePath(const QString& path) {
    return QDir::toNativeSeparators(path).toStdWString();
}

bool lockByte(HANDLE h, DWORD byte) {
    OVERLAPPED at{};
    at.Offset = byte;
    at.OffsetHigh = kLockOffsetHigh;
    return ::LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at);
}

void unlockByte(HANDLE h, DWORD byte) {
    OVERLAPPED at{};
    at.Offset = byte;
    at.OffsetHigh = kLockOffsetHigh;
    ::UnlockFileEx(h, 0, 1, 0, &at);
}

void setInherited(HANDLE h, bool inherited) {
    if (h) ::SetHandleInformation(h, HANDLE_FLAG_INHERIT, inherited ? HANDLE_FLAG_INHERIT : 0);
}

// The process id written in a lock file by its holder ("" when there is none to read).
std::string ownerOf(HANDLE h) {
    char text[32] = {};
    DWORD n = 0;
    OVERLAPPED at{};
    if (!::ReadFile(h, text, sizeof text - 1, &n, &at)) n = 0;
    std::string owner;
    for (DWORD i = 0; i < n && text[i] >= '0' && text[i] <= '9'; ++i) owner += text[i];
    return owner;
}

// The process that started this one (0 when it cannot be told).
DWORD parentProcessId() {
    const HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return 0;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    DWORD parent = 0;
    const DWORD self = ::GetCurrentProcessId();
    for (BOOL more = ::Process32FirstW(snapshot, &entry); more;
         more = ::Process32NextW(snapshot, &entry))
        if (entry.th32ProcessID == self) {
            parent = entry.th32ParentProcessID;
            break;
        }
    ::CloseHandle(snapshot);
    return parent;
}

bool sameFile(HANDLE a, HANDLE b) {
    BY_HANDLE_FILE_INFORMATION x{}, y{};
    return ::GetFileInformationByHandle(a, &x) && ::GetFileInformationByHandle(b, &y) &&
           x.dwVolumeSerialNumber == y.dwVolumeSerialNumber &&
           x.nFileIndexHigh == y.nFileIndexHigh && x.nFileIndexLow == y.nFileIndexLow;
}

HANDLE openLockFile(const QString& path, DWORD disposition) {
    return ::CreateFileW(nativePath(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         disposition, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT,
                         nullptr);
}

// Whatever stands at path that no lock of ours would leave there (a link, an empty folder)
// goes, so that the lock can be made. False when it cannot go (a folder with contents).
bool clearPath(const QString& path) {
    const std::wstring name = nativePath(path);
    const DWORD attributes = ::GetFileAttributesW(name.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return true;
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return ::RemoveDirectoryW(name.c_str()) != 0;
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return ::DeleteFileW(name.c_str()) != 0;
    return true;
}

} // namespace

QString RWAddressLock::ownerValue() {
    return QString::number(QCoreApplication::applicationPid()) + QLatin1Char(':') +
           QString::number(quintptr(heldHandle));
}

RWAddressLock::InheritedByChildren::InheritedByChildren() {
    setInherited(heldHandle, true);
}

RWAddressLock::InheritedByChildren::~InheritedByChildren() {
    setInherited(heldHandle, false);
}

bool RWAddressLock::startedByHolder(const QString& path) {
    const QString owner = qEnvironmentVariable(kOwnerVariable);
    const qsizetype colon = owner.indexOf(QLatin1Char(':'));
    if (colon < 0) return false;
    // Only the process that started this one counts; an inherited value from further up does not.
    if (owner.left(colon) != QString::number(parentProcessId())) return false;
    bool ok = false;
    const quintptr value = owner.mid(colon + 1).toULongLong(&ok);
    if (!ok || value == 0) return false;
    const HANDLE inherited = reinterpret_cast<HANDLE>(value);
    // The handle must be an open file, this very lock file...
    if (::GetFileType(inherited) != FILE_TYPE_DISK) return false;
    const HANDLE named = openLockFile(path, OPEN_EXISTING);
    if (named == INVALID_HANDLE_VALUE) return false;
    const bool same = sameFile(inherited, named);
    // ... and its lock must be held: by the starting run's open file, which this program shares.
    const bool held = same && !lockByte(named, kRunByte);
    ::CloseHandle(named);
    if (!held || !lockByte(inherited, kChipUpdaterByte)) return false;
    setInherited(inherited, false);
    handle_ = inherited;
    adopted_ = true;
    heldHandle = inherited;
    return true;
}

bool RWAddressLock::take(const QString& path, const std::string& address) {
    if (!clearPath(path)) {
        refusal_ = cannotMakeText(path, SystemErrorText(::GetLastError()));
        return false;
    }
    const HANDLE h = openLockFile(path, OPEN_ALWAYS);
    if (h == INVALID_HANDLE_VALUE) {
        refusal_ = cannotMakeText(path, SystemErrorText(::GetLastError()));
        return false;
    }
    // The run's byte, and the chip updater's free (one left by a killed run still writes).
    DWORD code = 0;
    bool locked = lockByte(h, kRunByte);
    if (!locked) {
        code = ::GetLastError();
    } else if (!lockByte(h, kChipUpdaterByte)) {
        code = ::GetLastError();
        unlockByte(h, kRunByte);
        locked = false;
    }
    if (!locked) {
        refusal_ = code == ERROR_LOCK_VIOLATION ? busyText(address, path, ownerOf(h))
                                                : cannotMakeText(path, SystemErrorText(code));
        ::CloseHandle(h);
        return false;
    }
    unlockByte(h, kChipUpdaterByte);
    // The holder's process id, for a refusal to name; a stale one is simply written over.
    const QByteArray pid = QByteArray::number(QCoreApplication::applicationPid()) + '\n';
    DWORD written = 0;
    OVERLAPPED at{};
    if (::WriteFile(h, pid.constData(), DWORD(pid.size()), &written, &at)) {
        LARGE_INTEGER end{};
        end.QuadPart = pid.size();
        if (::SetFilePointerEx(h, end, nullptr, FILE_BEGIN)) ::SetEndOfFile(h);
    }
    handle_ = h;
    adopted_ = false;
    heldHandle = h;
    return true;
}

void RWAddressLock::release() {
    if (handle_) {
        unlockByte(static_cast<HANDLE>(handle_), adopted_ ? kChipUpdaterByte : kRunByte);
        ::CloseHandle(static_cast<HANDLE>(handle_));
        if (heldHandle == handle_) heldHandle = nullptr;
        handle_ = nullptr;
    }
    adopted_ = false;
    address_.clear();
}

} // namespace pyx
