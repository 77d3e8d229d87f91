#include "WindowModule.h"

#include "fs/ProgramFolder.h"
#include "modules/ProgramPath.h"

#include <QFileInfo>
#include <QLibrary>
#include <QStringList>

#include <cstdio>
#include <string>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#include <unistd.h>
#endif
#ifdef Q_OS_LINUX
#include <sys/auxv.h>
#endif

#ifndef PYX_WINDOWS_DIR
#define PYX_WINDOWS_DIR ""
#endif
#ifndef PYX_WINDOWS_INSTALL_DIRS
#define PYX_WINDOWS_INSTALL_DIRS ""
#endif

namespace pyx {

namespace {

// The running program's own folder, before any application object exists.
QString programFolder(char** argv) {
    const QString self = RunningProgramPath(argv);
    return self.isEmpty() ? QString() : QFileInfo(self).absolutePath();
}

// The file QLibrary loads for `name` in `folder`.
QString libraryFile(const QString& folder, const QString& name) {
#ifdef Q_OS_WIN
    return folder + QLatin1Char('/') + name + QStringLiteral(".dll");
#else
    return folder + QStringLiteral("/lib") + name + QStringLiteral(".so");
#endif
}

// Whether this program runs with other rights than the one who started it: set-user-id, or
// root that was handed a caller's environment (sudo -E, pkexec). A folder named in the
// environment is then the caller's choice, not this program's.
bool runsWithOthersRights() {
#ifdef Q_OS_UNIX
#ifdef Q_OS_LINUX
    if (::getauxval(AT_SECURE) != 0) return true;
#endif
    if (::getuid() != ::geteuid() || ::getgid() != ::getegid()) return true;
    if (::geteuid() == 0) {
        for (const char* caller : {"SUDO_UID", "PKEXEC_UID", "DOAS_USER"})
            if (qEnvironmentVariableIsSet(caller)) return true;
        struct stat home {};
        const QByteArray h = qgetenv("HOME");
        if (!h.isEmpty() && ::stat(h.constData(), &home) == 0 && home.st_uid != 0) return true;
    }
#endif
    return false;
}

// Whether a library may be loaded from file: it and every folder above it belong to root or this
// user and nobody else can write them. Anything else there could be another user's code, run
// with this program's rights. why says what is wrong.
bool trustedLibrary(const QString& file, std::string& why) {
#ifdef Q_OS_UNIX
    const QString real = QFileInfo(file).canonicalFilePath();
    struct stat st {};
    if (real.isEmpty() || ::stat(QFile::encodeName(real).constData(), &st) != 0) {
        why = "cannot be read";
        return false;
    }
    if (!S_ISREG(st.st_mode) || (st.st_uid != 0 && st.st_uid != ::geteuid()) ||
        (st.st_mode & (S_IWGRP | S_IWOTH))) {
        why = "another user owns it or can change it";
        return false;
    }
    if (!OnlyOwnUserCanChange(QFileInfo(real).absolutePath())) {
        why = "its folder is one another user can change";
        return false;
    }
#else
    (void)file;
    (void)why;
#endif
    return true;
}

} // namespace

std::optional<int> RunWindowModule(const char* program, const QString& name, const char* entry,
                                   int argc, char** argv) {
    QStringList folders;
    const QString given = qEnvironmentVariable(kWindowsDirVariable);
    if (!given.isEmpty() && !runsWithOthersRights()) folders << given;
    // Beside the program, in an installed layout's lib/pyx-firmupdate beside its bin folder, where
    // a package installs them (a chip updater written out to a work folder and started by hand),
    // and last where the build put them: never for an installed or packaged program, whose build
    // folder is another machine's or anybody's by now.
    const QString self = programFolder(argv);
    folders << self << self + QStringLiteral("/../lib/pyx-firmupdate");
    folders << QString::fromUtf8(PYX_WINDOWS_INSTALL_DIRS).split(QLatin1Char(':'));
    if (!IsInstalledProgram(self + QLatin1Char('/') + QString::fromUtf8(program)))
        folders << QString::fromUtf8(PYX_WINDOWS_DIR);
    QStringList why;
    for (const QString& folder : folders) {
        if (folder.isEmpty()) continue;
        // The first folder that holds the library is the one: a library that does not load there
        // is reported, never replaced by one from a later folder (such as a build folder that
        // somebody else may have written to since).
        const QString file = libraryFile(folder, name);
        if (!QFileInfo::exists(file)) {
            why << file + QStringLiteral(": not there");
            continue;
        }
        std::string untrusted;
        if (!trustedLibrary(file, untrusted)) {
            why << file + QStringLiteral(": not loaded, ") + QString::fromStdString(untrusted);
            break;
        }
        QLibrary library(file);
        if (!library.load()) {
            why << library.errorString();
            break;
        }
        using Entry = int (*)(int, char**);
        const auto run = reinterpret_cast<Entry>(library.resolve(entry));
        if (!run) {
            why << library.errorString();
            library.unload();
            break;
        }
        // A program this one starts (the chip updater) finds its windows in the same place.
        qputenv(kWindowsDirVariable, QFileInfo(library.fileName()).absolutePath().toLocal8Bit());
        return run(argc, argv); // the library stays loaded until the process ends
    }
    std::fprintf(stderr, "%s: the windows (%s) cannot be loaded: %s\n", program, qPrintable(name),
                 qPrintable(why.join(QStringLiteral("; "))));
    return std::nullopt;
}

} // namespace pyx
