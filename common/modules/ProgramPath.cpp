#include "modules/ProgramPath.h"

#include <QFileInfo>

namespace pyx {

QString RunningProgramPath(char** argv) {
    const QFileInfo self(QStringLiteral("/proc/self/exe"));
    if (self.exists()) return self.canonicalFilePath();
    return argv && argv[0] ? QFileInfo(QString::fromLocal8Bit(argv[0])).absoluteFilePath()
                           : QString();
}

} // namespace pyx
