// Windows: the per-user folders under the roaming application-data folder that APPDATA names.
#include "fs/ProgramFolder.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

TEST(PerUserFoldersOnWindows, SettingsAndDataUnderAppData) {
    QTemporaryDir appData;
    ASSERT_TRUE(appData.isValid());
    const QByteArray before = qgetenv("APPDATA");
    qputenv("APPDATA", QDir::toNativeSeparators(appData.path()).toLocal8Bit());
    for (const pyx::PerUser kind : {pyx::PerUser::Config, pyx::PerUser::Data}) {
        const QString folder = pyx::PerUserFolder(kind, {}, QStringLiteral("PYXFWUpdateLAN"));
        EXPECT_EQ(folder, appData.path() + "/OSKEVA/PYXFWUpdateLAN");
        EXPECT_TRUE(QFileInfo(folder).isDir());
    }
    qputenv("APPDATA", before);
}

} // namespace
