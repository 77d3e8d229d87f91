// The windowed program's log on disk: a fresh file for each start with every line stamped, the
// newest files kept, and a folder it cannot use said in words.
#include "RunLog.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using pyx::updater::RunLogFile;

TEST(RunLog, EachStartWritesAFreshFileWithStampedLines) {
    QTemporaryDir dir;
    const QString folder = dir.path() + "/logs";
    RunLogFile first, second;
    ASSERT_TRUE(first.open(folder, "PYXFWUpdateLAN")) << first.problem();
    ASSERT_TRUE(second.open(folder, "PYXFWUpdateLAN")) << second.problem();
    EXPECT_NE(first.path(), second.path());
    EXPECT_TRUE(QFileInfo(first.path()).fileName().contains(
        QRegularExpression(R"(^PYXFWUpdateLAN-\d{8}-\d{6}-\d{3}(-\d)?\.log$)")))
        << first.path().toStdString();
    first.line("アップデートが正常に終了しました。");
    first.line("");
    QFile f(first.path());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_TRUE(QString::fromUtf8(f.readAll())
                    .contains(QRegularExpression(
                        R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} アップデートが正常に終了しました。\n)"
                        R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} \n$)")));
#ifndef Q_OS_WIN // Windows keeps the per-user folder private by its access lists, not mode bits
    EXPECT_EQ(QFileInfo(first.path()).permissions() & (QFile::ReadOther | QFile::WriteOther),
              QFile::Permissions());
#endif
}

TEST(RunLog, OnlyTheNewestFilesOfTheProgramStay) {
    QTemporaryDir dir;
    QStringList old;
    for (int i = 0; i < 40; ++i) {
        old << QStringLiteral("PYXFWUpdateLAN-20200101-0000%1-000.log").arg(i, 2, 10, QLatin1Char('0'));
        QFile f(dir.filePath(old.back()));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    QFile other(dir.filePath("notes.txt")); // not the program's: never touched
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    other.close();
    RunLogFile log;
    ASSERT_TRUE(log.open(dir.path(), "PYXFWUpdateLAN"));
    const QStringList left = QDir(dir.path()).entryList({"PYXFWUpdateLAN-*.log"}, QDir::Files,
                                                         QDir::Name);
    ASSERT_EQ(left.size(), RunLogFile::kKeptFiles);
    EXPECT_EQ(left.front(), old[40 - RunLogFile::kKeptFiles + 1]); // the oldest went
    EXPECT_EQ(left.back(), QFileInfo(log.path()).fileName());
    EXPECT_TRUE(other.exists());
}

TEST(RunLog, AFolderThatCannotBeMadeIsSaidInWords) {
    QTemporaryDir dir;
    QFile blocker(dir.filePath("logs")); // a file where the folder should be
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    RunLogFile log;
    EXPECT_FALSE(log.open(dir.filePath("logs"), "PYXFWUpdateLAN"));
    EXPECT_FALSE(log.isOpen());
    EXPECT_EQ(log.problem().rfind("ログファイルに記録できません。以降は記録しません（", 0), 0u)
        << log.problem();
    log.line("nothing happens");
}

} // namespace
