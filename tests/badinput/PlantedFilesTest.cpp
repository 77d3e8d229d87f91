// What another program, another user or a full disk leaves in the way of the files the programs
// write, read and lock: links and FIFOs planted at every path, a disk with no room left, lock
// files that are empty or folders, a run killed while its chip updater still writes, and inputs
// that never end.
#include "ChipHandoff.h"
#include "ChipSettings.h"
#include "fs/BoundedRead.h"
#include "fs/FileWrite.h"
#include "image/ChipImage.h"
#include "image/ProgramImage.h"
#include "ini/IniFile.h"
#include "lock/RWAddressLock.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include "OwnNetwork.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <functional>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The R/W locks' names are one per network: a network of this process's own keeps the fixed
// addresses below apart from every other test running meanwhile.
[[maybe_unused]] const bool kOwnNetwork = pyx::test::enterOwnNetwork();

using pyx::updater::extractChipUpdater;
using pyx::updater::extractedChipUpdaterPath;
using pyx::updater::folderWritable;
using pyx::updater::placeChipUpdater;

QByteArray contents(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

void put(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

mode_t kindAt(const QString& path) {
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & S_IFMT : 0;
}

// What can stand at a path the programs write: each is replaced or left alone, never followed.
enum class Plant { LinkToVictim, DanglingLink, Fifo };

struct Planted {
    QString victim; // a file outside the folder that must not change
    QString dangling; // where a dangling link points; must never be created
};

Planted plant(Plant kind, const QString& at, const QString& outside) {
    Planted p{outside + "/victim", outside + "/created-through-link"};
    put(p.victim, "precious");
    switch (kind) {
    case Plant::LinkToVictim:
        EXPECT_TRUE(QFile::link(p.victim, at));
        break;
    case Plant::DanglingLink:
        EXPECT_TRUE(QFile::link(p.dangling, at));
        break;
    case Plant::Fifo:
        EXPECT_EQ(::mkfifo(QFile::encodeName(at).constData(), 0666), 0);
        break;
    }
    return p;
}

void expectUntouched(const Planted& p) {
    EXPECT_EQ(contents(p.victim), "precious");
    EXPECT_FALSE(QFileInfo::exists(p.dangling));
}

// Every file the programs write, with a link or a FIFO in its place: the write replaces the
// name with a regular file of its own and leaves what the link pointed to as it was.
TEST(PlantedFiles, WritesReplaceWhatStandsAtTheirPathAndFollowNothing) {
    struct Writer {
        const char* name;
        QString file; // relative to the folder
        std::function<bool(const QString& folder)> write;
        QByteArray written;
    };
    const QByteArray program = "#!/bin/sh\nexit 0\n";
    const Writer writers[] = {
        {"settings file", "PYXFWUpdateLAN.ini",
         [](const QString& folder) {
             return pyx::IniFile::fromText("[Option]\r\nTCPPort=9004\r\n")
                 .save((folder + "/PYXFWUpdateLAN.ini").toStdString());
         },
         "[Option]\r\nTCPPort=9004\r\n"},
        {"chip updater", "PYXCHIPFWUpdateLAN",
         [&](const QString& folder) { return extractChipUpdater(folder, program); }, program},
        {"results file", "fleet.json",
         [](const QString& folder) {
             return pyx::WriteFileWhole(folder + "/fleet.json", "[]\n");
         },
         "[]\n"},
    };
    for (const Writer& w : writers)
        for (Plant kind : {Plant::LinkToVictim, Plant::DanglingLink, Plant::Fifo}) {
            SCOPED_TRACE(std::string(w.name) + " over plant " + std::to_string(int(kind)));
            QTemporaryDir folder, outside;
            const QString path = folder.path() + "/" + w.file;
            const Planted p = plant(kind, path, outside.path());
            ASSERT_TRUE(w.write(folder.path()));
            expectUntouched(p);
            EXPECT_EQ(kindAt(path), mode_t(S_IFREG));
            EXPECT_EQ(contents(path), w.written);
            // Nothing is left beside it (no temporary file).
            EXPECT_EQ(QDir(folder.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                                    QDir::NoDotAndDotDot),
                      QStringList{w.file});
        }
}

// The write probes of both programs make a file of their own and touch nothing that stands at
// the probe's name.
TEST(PlantedFiles, WriteProbesTouchNothingThatStandsThere) {
    const std::pair<const char*, std::function<bool(const QString&)>> probes[] = {
        {"updater", [](const QString& f) { return folderWritable(f); }},
        {"chip updater", [](const QString& f) { return pyx::chip::ProbeWritable(f.toStdString()); }},
    };
    for (const auto& [who, probe] : probes)
        for (Plant kind : {Plant::LinkToVictim, Plant::DanglingLink, Plant::Fifo}) {
            SCOPED_TRACE(std::string(who) + " probe over plant " + std::to_string(int(kind)));
            QTemporaryDir folder, outside;
            const Planted p = plant(kind, folder.path() + "/test.dat", outside.path());
            EXPECT_TRUE(probe(folder.path()));
            expectUntouched(p);
            EXPECT_NE(kindAt(folder.path() + "/test.dat"), mode_t(S_IFREG));
            EXPECT_EQ(QDir(folder.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                                    QDir::NoDotAndDotDot),
                      QStringList{"test.dat"});
        }
}

// Runs body in a child process that sees a small tmpfs at dir (private to it: a mount namespace
// of its own). body gets a function that fills the disk to its last byte, and returns whether
// everything it checked held; its failures are printed.
bool onSmallDisk(const QString& dir, const std::function<bool(const std::function<void()>&)>& body) {
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
        if (::unshare(CLONE_NEWNS) != 0 ||
            ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("pyx-test", QFile::encodeName(dir).constData(), "tmpfs", 0, "size=256k") != 0) {
            std::perror("a tmpfs of the test's own (needs root, as in CI)");
            ::_exit(3);
        }
        auto fill = [&dir] {
            QFile f(dir + "/filler");
            if (!f.open(QIODevice::WriteOnly)) return;
            const QByteArray block(4096, 'x');
            while (f.write(block) == block.size() && f.flush()) {
            }
        };
        const bool ok = body(fill);
        std::fflush(nullptr);
        ::_exit(ok ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 3) << "no tmpfs could be made";
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

#define CHECK_IN_CHILD(cond)                                                                    \
    do {                                                                                        \
        if (!(cond)) {                                                                          \
            std::fprintf(stderr, "%s:%d: %s\n", __FILE__, __LINE__, #cond);                     \
            ok = false;                                                                         \
        }                                                                                       \
    } while (0)

// A full disk: every write fails and says so, and the file that was there stays whole.
TEST(FullDisk, WritesFailWholeAndTheFilesThereStay) {
    QTemporaryDir disk, elsewhere;
    const QString settings = disk.path() + "/PYXFWUpdateLAN.ini";
    const QByteArray kept = "; site settings\r\n[Option]\r\nTCPServAddr=10.1.2.3\r\n";
    const QByteArray oldChip = "older chip updater";
    EXPECT_TRUE(onSmallDisk(disk.path(), [&](const std::function<void()>& fill) {
        bool ok = true;
        QDir().mkpath(disk.path() + "/PYXCHIPFWUpdateLAN");
        put(settings, kept);
        put(extractedChipUpdaterPath(disk.path() + "/PYXCHIPFWUpdateLAN"), oldChip);
        put(disk.path() + "/fleet.json", "[1]");
        QDir().mkpath(disk.path() + "/OSKEVA/PYXFWUpdateLAN");
        fill();

        const pyx::SettingsSave saved =
            pyx::UpdateSettingsFile(settings.toStdString(), [](pyx::IniFile& f) {
                f.setValue("Option", "TCPServAddr", std::string(300, '9'));
            });
        CHECK_IN_CHILD(!saved.written && saved.fault == pyx::SettingsFault::WriteFailed);
        CHECK_IN_CHILD(saved.reason == "ディスクの空きが足りません");
        CHECK_IN_CHILD(contents(settings) == kept);

        std::string why;
        CHECK_IN_CHILD(!pyx::WriteFileWhole(disk.path() + "/fleet.json", QByteArray(8192, '['), &why));
        CHECK_IN_CHILD(why == "ディスクの空きが足りません");
        CHECK_IN_CHILD(contents(disk.path() + "/fleet.json") == "[1]");

        // The chip updater: not beside the program, so in the per-user folder, and the older
        // copy beside the program is not changed.
        const QByteArray program(64 * 1024, 'P');
        const auto place = placeChipUpdater(disk.path() + "/PYXFWUpdateLAN", elsewhere.path(), program);
        CHECK_IN_CHILD(place.problem.empty());
        CHECK_IN_CHILD(place.workDir == elsewhere.path() + "/OSKEVA/PYXFWUpdateLAN");
        CHECK_IN_CHILD(contents(extractedChipUpdaterPath(place.workDir)) == program);
        CHECK_IN_CHILD(contents(extractedChipUpdaterPath(disk.path() + "/PYXCHIPFWUpdateLAN")) ==
                       oldChip);

        // Both folders full: the problem says what failed, and where.
        const auto nowhere = placeChipUpdater(disk.path() + "/PYXFWUpdateLAN", disk.path(), program);
        CHECK_IN_CHILD(nowhere.problem ==
                       "内蔵CHIP用ファームの書き込みプログラムを保存できません（ディスクの空きが足"
                       "りません）: " +
                           disk.path().toStdString() + "/OSKEVA/PYXFWUpdateLAN/PYXCHIPFWUpdateLAN");
        return ok;
    }));
}

// A folder in the chip updater's place beside the program: it goes to the per-user folder.
TEST(ChipUpdaterPlace, AFolderInTheFilesPlaceFallsBackToThePerUserFolder) {
    QTemporaryDir dir;
    QDir().mkpath(dir.path() + "/PYXCHIPFWUpdateLAN/PYXCHIPFWUpdateLAN" +
                  pyx::updater::executableSuffix());
    const auto place = placeChipUpdater(dir.path() + "/PYXFWUpdateLAN", dir.path() + "/data", "P");
    EXPECT_EQ(place.problem, "");
    EXPECT_EQ(place.workDir, dir.path() + "/data/OSKEVA/PYXFWUpdateLAN");
    EXPECT_EQ(contents(extractedChipUpdaterPath(place.workDir)), "P");
}

// Whatever stands at an R/W's lock path without a living holder is taken over; what cannot be
// taken over is refused with the file named.
TEST(RWLockPath, WhatStandsWithoutAHolderIsTakenOverAndRefusalsNameTheFile) {
    struct Case {
        const char* what;
        std::function<void(const QString& path)> make;
        bool takenOver;
    } cases[] = {
        {"empty file", [](const QString& p) { put(p, ""); }, true},
        {"garbled file", [](const QString& p) { put(p, "\xff\xfe garbage\n"); }, true},
        {"a dead process's file", [](const QString& p) { put(p, "999999\nhost\napp\n"); }, true},
        {"link", [](const QString& p) { QFile::link("/nonexistent/target", p); }, true},
        {"FIFO", [](const QString& p) { ::mkfifo(QFile::encodeName(p).constData(), 0600); }, true},
        {"empty folder", [](const QString& p) { QDir().mkpath(p); }, true},
        {"folder with contents", [](const QString& p) { QDir().mkpath(p + "/inside"); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir folder;
        pyx::RWAddressLock lock(folder.path());
        const QString path = lock.lockPath("192.168.41.1");
        c.make(path);
        EXPECT_EQ(lock.claim("192.168.41.1"), c.takenOver) << lock.refusal();
        if (!c.takenOver) {
            EXPECT_NE(lock.refusal().find(path.toStdString()), std::string::npos) << lock.refusal();
            continue;
        }
        EXPECT_EQ(kindAt(path), mode_t(S_IFREG));
        pyx::RWAddressLock other(folder.path());
        EXPECT_FALSE(other.claim("192.168.41.1"));
        EXPECT_NE(other.refusal().find(path.toStdString()), std::string::npos) << other.refusal();
        EXPECT_NE(other.refusal().find("プロセス " + std::to_string(::getpid())), std::string::npos)
            << other.refusal();
    }
}

QString lockFolderOf(const QTemporaryDir& d) {
    return d.path() + "/locks";
}

// A run killed while its chip updater still writes: the chip updater holds the R/W's lock in
// its own right, and a new run is refused until it has ended.
TEST(RWLockPath, TheChipUpdaterOfAKilledRunKeepsTheRWLocked) {
    QTemporaryDir dir;
    QProcess run; // this program in the part of an updater run that starts its chip updater
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("PYX_TEST_LOCK_ROLE", "run");
    env.insert("PYX_TEST_LOCK_FOLDER", lockFolderOf(dir));
    run.setProcessEnvironment(env);
    run.setProcessChannelMode(QProcess::MergedChannels);
    run.start(QCoreApplication::applicationFilePath(), {});
    QByteArray said;
    while (!said.contains("chip:") && run.waitForReadyRead(10000)) said += run.readAll();
    ASSERT_TRUE(said.contains("chip: adopted ")) << said.toStdString();
    const qint64 chipPid = said.mid(said.indexOf("chip: adopted ") + 14).trimmed().toLongLong();
    ASSERT_GT(chipPid, 0);

    run.kill(); // the updater is killed during the chip stage
    run.waitForFinished(10000);
    pyx::RWAddressLock next(lockFolderOf(dir));
    EXPECT_FALSE(next.claim("192.168.0.7")) << "a new run took the R/W while its chip was written";
    EXPECT_NE(next.refusal().find("使用中"), std::string::npos) << next.refusal();

    ::kill(pid_t(chipPid), SIGKILL); // the chip updater ends too
    bool free = false;
    for (int i = 0; i < 500 && !(free = next.claim("192.168.0.7")); ++i) QThread::msleep(10);
    EXPECT_TRUE(free) << next.refusal();
}

// Roles this program takes when the lock test starts it.
int lockRole(const QByteArray& role) {
    const QString folder = qEnvironmentVariable("PYX_TEST_LOCK_FOLDER");
    pyx::RWAddressLock lock(folder);
    if (role == "run") {
        if (!lock.claim("192.168.0.7")) {
            std::printf("run: refused %s\n", lock.refusal().c_str());
            return 1;
        }
        QProcess chip;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("PYX_TEST_LOCK_ROLE", "chip");
        env.insert(pyx::RWAddressLock::kOwnerVariable, pyx::RWAddressLock::ownerValue());
        chip.setProcessEnvironment(env);
        chip.setProcessChannelMode(QProcess::ForwardedChannels);
        {
            pyx::RWAddressLock::InheritedByChildren handOver;
            chip.start(QCoreApplication::applicationFilePath(), {});
            chip.waitForStarted(10000);
        }
        chip.waitForFinished(-1); // as the updater waits for its chip updater
        return 0;
    }
    // The chip updater: takes the R/W as the run's child, then writes for a long time.
    if (!lock.claim("192.168.0.7")) {
        std::printf("chip: refused %s\n", lock.refusal().c_str());
        std::fflush(stdout);
        return 1;
    }
    std::printf("chip: adopted %lld\n", static_cast<long long>(::getpid()));
    std::fflush(stdout);
    QThread::sleep(60);
    return 0;
}

// Inputs that never end or are far too large are refused with a message, in bounded memory.
TEST(BoundedInputs, DevicesFifosAndHugeFilesAreRefused) {
    QTemporaryDir dir;
    const QString fifo = dir.path() + "/list.mot";
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString zeroMot = dir.path() + "/zero.mot", zeroHex = dir.path() + "/zero.hex";
    ASSERT_TRUE(QFile::link("/dev/zero", zeroMot));
    ASSERT_TRUE(QFile::link("/dev/zero", zeroHex));
    const QString lines = dir.path() + "/lines.mot";
    put(lines, QByteArray(int(pyx::ProgramImage::kMaxLines) + 10, '\n'));

    std::string text, why;
    // A stream is read up to the bound and no further.
    EXPECT_EQ(pyx::ReadFileAtMost("/dev/zero", 4096, text, why, pyx::FileKinds::Streams),
              pyx::ReadOutcome::TooLarge);
    EXPECT_TRUE(text.empty());
    // A FIFO with nobody writing: refused at once when only files are taken, empty when streams.
    EXPECT_EQ(pyx::ReadFileAtMost(fifo.toStdString(), 4096, text, why),
              pyx::ReadOutcome::Unreadable);
    EXPECT_EQ(why, "通常のファイルではありません");
    EXPECT_EQ(pyx::ReadFileAtMost(fifo.toStdString(), 4096, text, why, pyx::FileKinds::Streams),
              pyx::ReadOutcome::Read);

    for (const QString& path : {fifo, zeroMot, lines}) {
        SCOPED_TRACE(path.toStdString());
        pyx::ProgramImage image;
        EXPECT_FALSE(image.LoadImageFile(path.toStdString()));
        EXPECT_FALSE(image.LastError().empty());
    }
    pyx::ChipImage chip;
    EXPECT_FALSE(chip.loadFile(zeroHex.toStdString()));
    EXPECT_NE(chip.error().find("cannot read"), std::string::npos) << chip.error();

    // A settings file that is a device is unreadable, and so never written over.
    const QString ini = dir.path() + "/PYXFWUpdateLAN.ini";
    ASSERT_TRUE(QFile::link("/dev/zero", ini));
    EXPECT_FALSE(pyx::IniFile::load(ini.toStdString()).readable());
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (const QByteArray role = qgetenv("PYX_TEST_LOCK_ROLE"); !role.isEmpty())
        return lockRole(role);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
