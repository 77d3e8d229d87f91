#include "WindowModule.h"

#include <QFileInfo>
#include <QLibrary>
#include <QStringList>

#include <cstdio>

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
    const QFileInfo self(QStringLiteral("/proc/self/exe"));
    if (self.exists()) return QFileInfo(self.canonicalFilePath()).absolutePath();
    return argv && argv[0] ? QFileInfo(QString::fromLocal8Bit(argv[0])).absolutePath() : QString();
}

// The file QLibrary loads for `name` in `folder`.
QString libraryFile(const QString& folder, const QString& name) {
#ifdef Q_OS_WIN
    return folder + QLatin1Char('/') + name + QStringLiteral(".dll");
#else
    return folder + QStringLiteral("/lib") + name + QStringLiteral(".so");
#endif
}

} // namespace

std::optional<int> RunWindowModule(const char* program, const QString& name, const char* entry,
                                   int argc, char** argv) {
    QStringList folders;
    const QString given = qEnvironmentVariable(kWindowsDirVariable);
    if (!given.isEmpty()) folders << given;
    // Beside the program, in an installed layout's lib/pyx-firmupdate beside its bin folder, where
    // a package installs them (a chip updater written out to a work folder and started by hand),
    // and last where the build put them.
    const QString self = programFolder(argv);
    folders << self << self + QStringLiteral("/../lib/pyx-firmupdate");
    folders << QString::fromUtf8(PYX_WINDOWS_INSTALL_DIRS).split(QLatin1Char(':'));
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
