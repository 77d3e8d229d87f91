#include "fs/UserFolders.h"

#include <QStandardPaths>

namespace pyx {

QString SystemPerUserRoot(PerUser kind) {
    return QStandardPaths::writableLocation(kind == PerUser::Config
                                                ? QStandardPaths::GenericConfigLocation
                                                : QStandardPaths::GenericDataLocation);
}

} // namespace pyx
