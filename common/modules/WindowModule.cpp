#include "WindowModule.h"

#include <QFileInfo>
#include <QLibrary>
#include <QStringList>

#include <cstdio>

#ifndef PYX_WINDOWS_DIR
#define PYX_WINDOWS_DIR ""
#endif

namespace pyx {

namespace {

// The running program's own folder, before any application object exists.
QString programFolder(char** argv) {
    const QFileInfo self(QStringLiteral("/proc/self/exe"));
    if (self.exists()) return QFileInfo(self.canonicalFilePath()).absolutePath();
    return argv && argv[0] ? QFileInfo(QString::fromLocal8Bit(argv[0])).absolutePath() : QString();
}

} // namespace

std::optional<int> RunWindowModule(const char* program, const QString& name, const char* entry,
                                   int argc, char** argv) {
    QStringList folders;
    const QString given = qEnvironmentVariable(kWindowsDirVariable);
    if (!given.isEmpty()) folders << given;
    folders << programFolder(argv) << QString::fromUtf8(PYX_WINDOWS_DIR);
    QStringList why;
    for (const QString& folder : folders) {
        if (folder.isEmpty()) continue;
        QLibrary library(folder + QLatin1Char('/') + name);
        if (!library.load()) {
            why << library.errorString();
            continue;
        }
        using Entry = int (*)(int, char**);
        const auto run = reinterpret_cast<Entry>(library.resolve(entry));
        if (!run) {
            why << library.errorString();
            library.unload();
            continue;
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
