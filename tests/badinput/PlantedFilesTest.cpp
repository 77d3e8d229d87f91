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

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <functional>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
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

// How a test fills the disk under the files it writes.
enum class FullBy {
    // A small tmpfs at the folder, private to a child process (a mount namespace of its own),
    // filled to its last byte: needs root that may mount, as in CI.
    Tmpfs,
    // A limit on the size of the child process's files (RLIMIT_FSIZE): every file it writes
    // stops at the limit, wherever it lies. Works where no file system can be mounted (a chroot,
    // a container); the write still fails for real, part-way.
    FileSizeLimit,
};

// What the body of a full-disk test is given.
struct FullDisk {
    std::function<void()> fill; // from now on the disk takes nothing more
    std::string reason;         // how the failed writes are reported
    bool everywhere = false;    // every folder is full, not only the one at dir
};

// The child's exit code when the machine cannot give it what it asked for.
constexpr int kNoSmallDiskHere = 4;

// Runs body in a child process that sees a full disk at dir, and returns whether everything it
// checked held; its failures are printed. A tmpfs that this machine cannot make privately
// (a chroot, whose "/" is no mount point; no right to make a mount namespace) is reported in
// noTmpfs, and body does not run.
bool onFullDisk(FullBy how, const QString& dir,
                const std::function<bool(const FullDisk&)>& body, std::string* noTmpfs = nullptr) {
    std::fflush(nullptr);
    int report[2];
    if (::pipe(report) != 0) return false;
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(report[0]);
        FullDisk disk;
        if (how == FullBy::Tmpfs) {
            const char* step = "unshare";
            int failed = ::unshare(CLONE_NEWNS);
            if (!failed) {
                step = "make / private";
                failed = ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr);
            }
            if (!failed) {
                step = "mount a tmpfs";
                failed = ::mount("pyx-test", QFile::encodeName(dir).constData(), "tmpfs", 0,
                                 "size=256k");
            }
            if (failed) {
                const int code = errno;
                const std::string why = std::string(step) + ": " + std::strerror(code);
                [[maybe_unused]] auto n = ::write(report[1], why.data(), why.size());
                // Not allowed here, or "/" is no mount point: the machine's limits, not a fault.
                ::_exit(code == EPERM || code == EINVAL || code == EACCES ? kNoSmallDiskHere : 3);
            }
            disk.reason = "ディスクの空きが足りません";
            disk.fill = [&dir] {
                QFile f(dir + "/filler");
                if (!f.open(QIODevice::WriteOnly)) return;
                const QByteArray block(4096, 'x');
                while (f.write(block) == block.size() && f.flush()) {
                }
            };
        } else {
            // A write past the limit fails with EFBIG once the signal it raises is ignored.
            std::signal(SIGXFSZ, SIG_IGN);
            disk.reason = "ファイルが大きすぎます";
            disk.everywhere = true;
            disk.fill = [] {
                const rlimit limit{256, 256};
                ::setrlimit(RLIMIT_FSIZE, &limit);
            };
        }
        const bool ok = body(disk);
        std::fflush(nullptr);
        ::_exit(ok ? 0 : 1);
    }
    ::close(report[1]);
    std::string why;
    char buf[256];
    for (ssize_t n; (n = ::read(report[0], buf, sizeof buf)) > 0;) why.append(buf, std::size_t(n));
    ::close(report[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (code == kNoSmallDiskHere && noTmpfs) {
        *noTmpfs = why;
        return true;
    }
    EXPECT_TRUE(code != 3 && code != kNoSmallDiskHere) << "no tmpfs could be made: " << why;
    return code == 0;
}

#define CHECK_IN_CHILD(cond)                                                                    \
    do {                                                                                        \
        if (!(cond)) {                                                                          \
            std::fprintf(stderr, "%s:%d: %s\n", __FILE__, __LINE__, #cond);                     \
            ok = false;                                                                         \
        }                                                                                       \
    } while (0)

// A full disk: every write fails and says so, and the file that was there stays whole. Once on
// a tmpfs filled to its last byte, where the machine lets the test mount one, and always with a
// limit on the size of the process's files.
TEST(FullDisk, WritesFailWholeAndTheFilesThereStay) {
    for (const FullBy how : {FullBy::Tmpfs, FullBy::FileSizeLimit}) {
        SCOPED_TRACE(how == FullBy::Tmpfs ? "a full tmpfs" : "a file size limit");
        QTemporaryDir disk, elsewhere;
        const QString settings = disk.path() + "/PYXFWUpdateLAN.ini";
        const QByteArray kept = "; site settings\r\n[Option]\r\nTCPServAddr=10.1.2.3\r\n";
        const QByteArray oldChip = "older chip updater";
        std::string noTmpfs;
        EXPECT_TRUE(onFullDisk(how, disk.path(), [&](const FullDisk& full) {
            bool ok = true;
            QDir().mkpath(disk.path() + "/PYXCHIPFWUpdateLAN");
            put(settings, kept);
            put(extractedChipUpdaterPath(disk.path() + "/PYXCHIPFWUpdateLAN"), oldChip);
            put(disk.path() + "/fleet.json", "[1]");
            QDir().mkpath(disk.path() + "/OSKEVA/PYXFWUpdateLAN");
            full.fill();

            const pyx::SettingsSave saved =
                pyx::UpdateSettingsFile(settings.toStdString(), [](pyx::IniFile& f) {
                    f.setValue("Option", "TCPServAddr", std::string(300, '9'));
                });
            CHECK_IN_CHILD(!saved.written && saved.fault == pyx::SettingsFault::WriteFailed);
            CHECK_IN_CHILD(saved.reason == full.reason);
            CHECK_IN_CHILD(contents(settings) == kept);

            std::string why;
            CHECK_IN_CHILD(
                !pyx::WriteFileWhole(disk.path() + "/fleet.json", QByteArray(8192, '['), &why));
            CHECK_IN_CHILD(why == full.reason);
            CHECK_IN_CHILD(contents(disk.path() + "/fleet.json") == "[1]");

            // The chip updater: not beside the program, so in the per-user folder (where that
            // folder is not full too), and the older copy beside the program is not changed.
            const QByteArray program(64 * 1024, 'P');
            const auto place =
                placeChipUpdater(disk.path() + "/PYXFWUpdateLAN", elsewhere.path(), program);
            const std::string perUser = elsewhere.path().toStdString() + "/OSKEVA/PYXFWUpdateLAN";
            if (!full.everywhere) {
                CHECK_IN_CHILD(place.problem.empty());
                CHECK_IN_CHILD(place.workDir == elsewhere.path() + "/OSKEVA/PYXFWUpdateLAN");
                CHECK_IN_CHILD(contents(extractedChipUpdaterPath(place.workDir)) == program);
            } else {
                // Each place tried is named with what failed there.
                const std::string head = "内蔵CHIP用ファームの書き込みプログラムを保存できません（";
                const std::string besideFailed = "（" + full.reason + "）: " +
                                                 disk.path().toStdString() +
                                                 "/PYXCHIPFWUpdateLAN/PYXCHIPFWUpdateLAN";
                CHECK_IN_CHILD(place.problem.rfind(head, 0) == 0);
                CHECK_IN_CHILD(place.problem.find(besideFailed) != std::string::npos);
                CHECK_IN_CHILD(place.problem.find("（" + full.reason + "）: " + perUser +
                                                 "/PYXCHIPFWUpdateLAN") != std::string::npos);
                CHECK_IN_CHILD(!QFileInfo::exists(
                    extractedChipUpdaterPath(QString::fromStdString(perUser))));
            }
            CHECK_IN_CHILD(contents(extractedChipUpdaterPath(disk.path() + "/PYXCHIPFWUpdateLAN")) ==
                           oldChip);

            // Both folders full: the problem says what failed, and where.
            const auto nowhere =
                placeChipUpdater(disk.path() + "/PYXFWUpdateLAN", disk.path(), program);
            CHECK_IN_CHILD(nowhere.problem.rfind(
                               "内蔵CHIP用ファームの書き込みプログラムを保存できません（", 0) == 0);
            const std::string perUserFailed = "（" + full.reason + "）: " +
                                              disk.path().toStdString() +
                                              "/OSKEVA/PYXFWUpdateLAN/PYXCHIPFWUpdateLAN";
            if (!full.everywhere)
                CHECK_IN_CHILD(nowhere.problem ==
                               "内蔵CHIP用ファームの書き込みプログラムを保存できません" +
                                   perUserFailed);
            CHECK_IN_CHILD(nowhere.problem.size() >= perUserFailed.size() &&
                           nowhere.problem.compare(nowhere.problem.size() - perUserFailed.size(),
                                                   perUserFailed.size(), perUserFailed) == 0);
            // Nothing half-written is left beside the files that stayed.
            QStringList left = QDir(disk.path()).entryList(QDir::Files | QDir::Hidden);
            left.removeOne("filler");
            left.sort();
            CHECK_IN_CHILD(left == QStringList({"PYXFWUpdateLAN.ini", "fleet.json"}));
            return ok;
        }, how == FullBy::Tmpfs ? &noTmpfs : nullptr));
        // Where root may not mount (a container) or "/" is no mount point (a chroot), the size
        // limit alone shows the failed writes.
        if (!noTmpfs.empty())
            std::printf("no tmpfs of the test's own on this machine (%s): the file size limit "
                        "stands in for it\n",
                        noTmpfs.c_str());
    }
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
