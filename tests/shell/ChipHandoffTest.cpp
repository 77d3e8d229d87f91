#include "ChipHandoff.h"
#include "Settings.h"
#include "fs/ProgramFolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

using namespace pyx::updater;

void touch(const QString& path) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
}

TEST(WorkDir, BesideTheProgramWhenWritableWithoutDotFoldersOrProbe) {
    QTemporaryDir dir;
    const QString program = dir.path() + "/./bin/./PYXFWUpdateLAN";
    QDir().mkpath(dir.path() + "/bin");
    const QString work = chooseWorkDir(program, dir.path() + "/fallback");
    EXPECT_EQ(work, dir.path() + "/bin/PYXCHIPFWUpdateLAN");
    EXPECT_TRUE(QFileInfo(work).isDir());
    EXPECT_FALSE(QFileInfo::exists(work + "/test.dat"));
}

// Where the program keeps its work folder and settings file, by where it lies: beside a program
// in a folder of its own; in the per-user folders for an installed one (bin/ with its desktop
// entry in share/applications), even when root could write there, and for one in a folder that
// cannot be written.
TEST(ProgramFiles, BesideAProgramInAFolderOfItsOwnElsePerUser) {
    QTemporaryDir dir;
    const QString data = dir.path() + "/data", config = dir.path() + "/config";
    ASSERT_TRUE(QDir().mkpath(dir.path() + "/usr/bin"));
    ASSERT_TRUE(QDir().mkpath(dir.path() + "/usr/share/applications"));
    touch(dir.path() + "/usr/share/applications/PYXFWUpdateLAN.desktop");
    ASSERT_TRUE(QDir().mkpath(dir.path() + "/copy/bin"));
    ASSERT_TRUE(QDir().mkpath(dir.path() + "/other/bin"));
    ASSERT_TRUE(QDir().mkpath(dir.path() + "/other/share/applications"));
    touch(dir.path() + "/other/share/applications/PYXCHIPFWUpdateLAN.desktop");
    // A "folder" that is a file cannot receive anything, whatever rights the test runs with.
    touch(dir.path() + "/medium");
    const struct {
        const char* what;
        QString folder;
        bool beside;
    } cases[] = {
        {"installed", dir.path() + "/usr/bin", false},
        {"a copied bin folder without desktop entry", dir.path() + "/copy/bin", true},
        {"another program's desktop entry", dir.path() + "/other/bin", true},
        {"a folder that cannot be written", dir.path() + "/medium", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString program = c.folder + "/PYXFWUpdateLAN";
        const QString work = chooseWorkDir(program, data);
        const QString settings = chooseSettingsPath(program, config);
        if (c.beside) {
            EXPECT_EQ(work, c.folder + "/PYXCHIPFWUpdateLAN");
            EXPECT_EQ(settings, c.folder + "/PYXFWUpdateLAN.ini");
        } else {
            EXPECT_EQ(work, data + "/OSKEVA/PYXFWUpdateLAN");
            EXPECT_EQ(settings, config + "/OSKEVA/PYXFWUpdateLAN/PYXFWUpdateLAN.ini");
            EXPECT_TRUE(QFileInfo(config + "/OSKEVA/PYXFWUpdateLAN").isDir());
            EXPECT_FALSE(QFileInfo::exists(c.folder + "/PYXCHIPFWUpdateLAN")); // nothing made
        }
        EXPECT_TRUE(QFileInfo(work).isDir());
    }
}

TEST(ChipUpdaterFile, ExtractedExecutableReplacesOlderCopy) {
    QTemporaryDir dir;
    const QString file = dir.path() + "/PYXCHIPFWUpdateLAN" + executableSuffix();
    touch(file);
    ASSERT_TRUE(extractChipUpdater(dir.path(), QByteArray("#!/bin/sh\nexit 0\n")));
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("#!/bin/sh\nexit 0\n"));
    EXPECT_TRUE(QFileInfo(file).isExecutable());
}

TEST(ChipUpdaterFile, VersionedCandidateIsPreferredThenExtractedThenNone) {
    QTemporaryDir dir;
    const QString sfx = executableSuffix();
    EXPECT_FALSE(locateChipUpdater(dir.path(), "1100").has_value());
    touch(dir.path() + "/PYXCHIPFWUpdateLAN" + sfx);
    EXPECT_EQ(locateChipUpdater(dir.path(), "1100"), dir.path() + "/PYXCHIPFWUpdateLAN" + sfx);
    touch(dir.path() + "/PYXCHIPFWUpdateLAN1100" + sfx);
    EXPECT_EQ(locateChipUpdater(dir.path(), "1100"), dir.path() + "/PYXCHIPFWUpdateLAN1100" + sfx);
}

#ifdef Q_OS_UNIX
// Only a regular file of this user's own that nobody else can write is started: a versioned
// file that is a link (to wherever), another user's or writable by others is passed over for
// the extracted one; an extracted one like that is not started, and the problem says why.
TEST(ChipUpdaterFile, OnlyThisUsersOwnFilesAreCandidates) {
    QTemporaryDir dir;
    const QString versioned = dir.path() + "/PYXCHIPFWUpdateLAN1100";
    const QString extracted = dir.path() + "/PYXCHIPFWUpdateLAN";
    touch(dir.path() + "/target");
    const struct {
        const char* what;
        std::function<void(const QString&)> make;
        bool othersCanChange; // not only a link: a file the user does not own or others write
    } cases[] = {
        {"a link to a file of the user's own",
         [&](const QString& at) { ASSERT_TRUE(QFile::link(dir.path() + "/target", at)); }, false},
        {"writable by the group",
         [](const QString& at) {
             touch(at);
             ASSERT_EQ(::chmod(QFile::encodeName(at).constData(), 0775), 0);
         },
         true},
        {"another user's",
         [](const QString& at) {
             touch(at);
             if (::geteuid() == 0) ASSERT_EQ(::chown(QFile::encodeName(at).constData(), 65534, 65534), 0);
             else ASSERT_EQ(::chmod(QFile::encodeName(at).constData(), 0757), 0);
         },
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QFile::remove(versioned);
        QFile::remove(extracted);
        c.make(versioned);
        touch(extracted);
        EXPECT_EQ(locateChipUpdater(dir.path(), "1100"), extracted);
        QFile::remove(extracted);
        c.make(extracted);
        std::string problem;
        EXPECT_FALSE(locateChipUpdater(dir.path(), "1100", &problem).has_value());
        EXPECT_NE(problem.find("起動しません"), std::string::npos) << problem;
        if (c.othersCanChange)
            EXPECT_NE(problem.find("他のユーザーが変更できるファイルです"), std::string::npos) << problem;
    }
}

// The work folder: one that another user can change is refused, and so is one below a folder
// that another user can change; a sticky folder above (as /tmp) is fine while the entry on the
// way is the user's own.
TEST(WorkDir, RefusedWhereAnotherUserCanChangeIt) {
    QTemporaryDir dir;
    ASSERT_TRUE(QDir().mkpath(dir.path() + "/open/inner"));
    ASSERT_TRUE(QDir().mkpath(dir.path() + "/sticky/mine"));
    ASSERT_TRUE(QDir().mkpath(dir.path() + "/own"));
    ASSERT_EQ(::chmod(QFile::encodeName(dir.path() + "/open").constData(), 0777), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(dir.path() + "/sticky").constData(), 01777), 0);
    ASSERT_TRUE(QFile::link(dir.path() + "/own", dir.path() + "/open/link"));
    const struct {
        QString folder;
        bool own;
    } cases[] = {
        {dir.path() + "/own", true},
        {dir.path() + "/sticky/mine", true},
        {dir.path() + "/sticky", false},
        {dir.path() + "/open", false},
        {dir.path() + "/open/inner", false},
        {dir.path() + "/open/link", false}, // to a folder of the user's own, but replaceable
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder.toStdString());
        std::string why;
        EXPECT_EQ(pyx::OnlyOwnUserCanChange(c.folder, &why), c.own) << why;
        EXPECT_EQ(extractChipUpdater(c.folder, "#!/bin/sh\n", &why), c.own) << why;
        if (!c.own) EXPECT_EQ(why, "他のユーザーが変更できるフォルダです");
        QFile::remove(extractedChipUpdaterPath(c.folder)); // the work folder's name beside it
        const QString program = c.folder + "/PYXFWUpdateLAN";
        const QString work = chooseWorkDir(program, dir.path() + "/own/data");
        EXPECT_EQ(work == c.folder + "/PYXCHIPFWUpdateLAN", c.own) << work.toStdString();
    }
}
#endif

TEST(ChipUpdaterCommandLine, Arguments) {
    LinkSettings link{9004, 0, 9004, "192.168.0.1"};
    EXPECT_EQ(chipUpdaterArguments(true, link),
              (QStringList{"-IP", "0", "9004", "9004", "192.168.0.1"}));
    link = {10001, 1, 10777, "10.16.77.170"};
    EXPECT_EQ(chipUpdaterArguments(false, link),
              (QStringList{"-BOOT", "-IP", "1", "10001", "10777", "10.16.77.170"}));
}

#ifndef Q_OS_WIN
// The runner waits in the application's event loop, as in both programs.
struct App {
    int argc = 1;
    char name[8] = "updater";
    char* argv[2] = {name, nullptr};
    QCoreApplication app{argc, argv};
};

TEST(ProcessRunner, PassesArgumentsUnsplitAndWaitsForTheEnd) {
    App app;
    QTemporaryDir dir;
    const QString work = dir.path() + "/my work";
    QDir().mkpath(work);
    ASSERT_TRUE(extractChipUpdater(
        work, "#!/bin/sh\nsleep 0.2\nfor a in \"$@\"; do echo \"[$a]\"; done > \"$(dirname "
              "\"$0\")/args.txt\"\nexit 3\n"));
    const auto found = locateChipUpdater(work, "1100");
    ASSERT_TRUE(found);
    ProcessChipRunner runner;
    EXPECT_EQ(runner.runAndWait(*found, chipUpdaterArguments(false, {1, 2, 3, "1.2.3.4"})), 0);
    QFile f(work + "/args.txt");
    ASSERT_TRUE(f.open(QIODevice::ReadOnly)); // written before the runner returned
    EXPECT_EQ(f.readAll(), QByteArray("[-BOOT]\n[-IP]\n[2]\n[1]\n[3]\n[1.2.3.4]\n"));
    EXPECT_NE(runner.runAndWait(work + "/missing", {}), 0);
}

// The child is asked for its progress; only its progress lines count, the last one also without
// a line end, and out-of-range or malformed ones are not progress.
TEST(ProcessRunner, PassesOnTheProgressTheChildReports) {
    App app;
    QTemporaryDir dir;
    ASSERT_TRUE(extractChipUpdater(
        dir.path(), "#!/bin/sh\n[ -n \"$PYX_CHIP_PROGRESS\" ] || exit 0\n"
                    "echo 'pyx-chip-progress 0'; echo 'a log line'; echo 'pyx-chip-progress 101'\n"
                    "echo 'pyx-chip-progress 5x'; echo 'pyx-chip-progress 50'\n"
                    "printf 'pyx-chip-progress 100'\n"));
    const auto found = locateChipUpdater(dir.path(), "1100");
    ASSERT_TRUE(found);
    ProcessChipRunner runner;
    std::vector<int> seen;
    runner.setProgressSink([&](int p) { seen.push_back(p); });
    EXPECT_EQ(runner.runAndWait(*found, {}), 0);
    EXPECT_EQ(seen, (std::vector<int>{0, 50, 100}));
}
#endif

} // namespace
