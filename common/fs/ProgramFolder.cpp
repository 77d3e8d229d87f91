#include "fs/ProgramFolder.h"

#include "fs/FileWrite.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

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
    if (root.isEmpty())
        root = QStandardPaths::writableLocation(kind == PerUser::Config
                                                    ? QStandardPaths::GenericConfigLocation
                                                    : QStandardPaths::GenericDataLocation);
    const QString dir = root + QStringLiteral("/OSKEVA/") + name;
    QDir().mkpath(dir);
    return dir;
}

} // namespace pyx
