// Windows: settings and data alike go under the roaming application-data folder the environment
// names (APPDATA), as the programs have always kept them there; Qt's own folder when it is unset.
#include "fs/UserFolders.h"

#include <QDir>
#include <QStandardPaths>

namespace pyx {

QString SystemPerUserRoot(PerUser) {
    const QString appData = qEnvironmentVariable("APPDATA");
    if (!appData.isEmpty()) return QDir::fromNativeSeparators(appData);
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
}

} // namespace pyx
