// Files the programs write, made safe against what a full disk, another program or
// another user may leave in their way.
//
// A file is written whole or not at all: the bytes go into a fresh file beside the target
// (created exclusively, never through a link), are flushed to the disk and only then renamed
// over the target. A link, a FIFO or any other special file at the target is replaced as a name,
// never followed or opened; on any failure the previous file stays as it was.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QFileDevice>
#include <QString>

#include <string>

namespace pyx {

// Mode of a newly written file: the previous file's permissions when one is there, else these.
constexpr QFileDevice::Permissions kPlainFilePermissions =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
    QFileDevice::ReadOther;
constexpr QFileDevice::Permissions kProgramFilePermissions =
    kPlainFilePermissions | QFileDevice::ExeOwner | QFileDevice::ExeGroup | QFileDevice::ExeOther;

struct FileWriteOptions {
    QFileDevice::Permissions permissions = kPlainFilePermissions;
    // Keep the permissions of a regular file that is replaced (a settings file made read-only for
    // the group stays so); otherwise the file gets exactly `permissions`.
    bool keepPermissions = true;
};

// Writes bytes to path whole or not at all. False when it could not, with the reason in error
// (a short text for the user: the disk is full, no permission, the folder is missing, ...).
bool WriteFileWhole(const QString& path, const QByteArray& bytes, std::string* error = nullptr,
                    const FileWriteOptions& options = {});

// Opens path for appending (a log file), created when missing: never through a link at path
// (nothing is made where it points), never blocking on a FIFO, and only a regular file. False
// with the reason in error.
bool OpenForAppending(QFile& file, const QString& path, std::string* error = nullptr);

// Whether a file can be created, written and flushed in folder, and removed again: a probe file
// with a fresh name of its own (two programs probing one folder never touch each other's), made
// with the given name as its start. Nothing already in the folder is opened or changed.
bool ProbeFolderWritable(const QString& folder, const QString& probeName, std::string* error = nullptr);

// The reason text for an errno value, as the functions above give it.
std::string FileErrorText(int error);

#ifdef Q_OS_WIN
// The same for a Windows error code (GetLastError()).
std::string SystemErrorText(unsigned long code);
#endif

} // namespace pyx
