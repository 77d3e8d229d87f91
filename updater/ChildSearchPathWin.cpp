// Windows: a program looks for its DLLs in its own folder, the system's folders and then along
// PATH, and Qt looks for its plugins beside the program. The chip updater written into the work
// folder has the Qt and run-time DLLs, Qt's plugins and its window library beside the updater,
// not beside itself: PATH, QT_PLUGIN_PATH and the window library's folder lead it there (the
// latter two only when this program was not given them itself).
#include "ChildSearchPath.h"

#include "modules/WindowModule.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcessEnvironment>

namespace pyx::updater {

void AddOwnFolderToLibrarySearch(QProcessEnvironment& env) {
    const QString own = QDir::toNativeSeparators(QCoreApplication::applicationDirPath());
    const QString path = env.value(QStringLiteral("PATH"));
    env.insert(QStringLiteral("PATH"), path.isEmpty() ? own : own + QLatin1Char(';') + path);
    for (const QString& name :
         {QStringLiteral("QT_PLUGIN_PATH"), QString::fromLatin1(kWindowsDirVariable)})
        if (env.value(name).isEmpty()) env.insert(name, own);
}

} // namespace pyx::updater
