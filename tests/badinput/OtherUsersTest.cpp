// Another user of the same PC against the programs run by root (as on a service PC where the
// updater runs with administrator rights, or under sudo with the caller's environment): what that
// user can put in the programs' way must never be run or loaded by them, nor hold up or double
// an update. The other user is "nobody", its processes real ones; the tests need root, as CI has.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <functional>
#include <sys/file.h>
#include <cstring>
#include <grp.h>
#include <poll.h>
#include <sched.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include "ProcessFixture.h"

namespace {

using pyx::test::ProcessOutcome;

const QString kUpdater = QStringLiteral(PYX_UPDATER_PATH);
const QString kSimPath = QStringLiteral(PYX_RW_SIM_PATH);

void put(const QString& path, const QByteArray& bytes, QFile::Permissions mode = {}) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    ASSERT_EQ(f.write(bytes), bytes.size());
    f.close();
    if (mode) {
        ASSERT_TRUE(f.setPermissions(mode));
    }
}

constexpr QFile::Permissions kOpen = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                     QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther |
                                     QFile::ExeOther;

// A folder the test root hands to the other user: root.path() is opened for it to pass.
class OtherUser : public ::testing::Test {
protected:
    void SetUp() override {
        if (!pyx::test::runningAsRoot()) GTEST_SKIP() << "needs root, as CI runs the tests";
        // A network of the test's own: what the other user holds or binds here (the XPort port,
        // its lock) meets no other test's updates.
        ASSERT_EQ(::unshare(CLONE_NEWNET), 0);
        ASSERT_EQ(QProcess::execute("ip", {"link", "set", "lo", "up"}), 0);
        ASSERT_TRUE(QFile(root.path()).setPermissions(kOpen));
        theirs = root.path() + "/theirs";
        ASSERT_TRUE(QDir().mkpath(theirs));
        ASSERT_TRUE(pyx::test::giveToUnprivileged(theirs));
        marker = theirs + "/ran-as";
        // What the other user would have root run: it only tells who ran it.
        evil = theirs + "/evil";
        put(evil, "#!/bin/sh\nid -u > '" + marker.toUtf8() + "'\n", kOpen);
        ASSERT_TRUE(pyx::test::giveToUnprivileged(evil));
    }
    void TearDown() override {
        endOtherUserProcesses();
        for (QProcess* p : others) {
            p->kill();
            p->waitForFinished(10000);
            delete p;
        }
    }

    // Starts a shell script as the other user, in the background.
    void asOtherUser(const QString& script) {
        auto* p = new QProcess;
        QStringList args{"-c", script};
        const QString program = pyx::test::unprivilegedCommand("/bin/sh", args);
        p->setProcessChannelMode(QProcess::ForwardedChannels);
        p->start(program, args);
        ASSERT_TRUE(p->waitForStarted());
        others.push_back(p);
    }
    // Runs a shell script as the other user to its end.
    void asOtherUserNow(const QString& script) {
        QStringList args{"-c", script};
        const QString program = pyx::test::unprivilegedCommand("/bin/sh", args);
        QProcess p;
        p.setProcessChannelMode(QProcess::ForwardedChannels);
        p.start(program, args);
        ASSERT_TRUE(p.waitForFinished(30000));
        ASSERT_EQ(p.exitCode(), 0) << script.toStdString();
    }

    // A process of the other user made from this one: it drops root's rights, does what
    // prepare says, tells it is ready and then waits to be killed (at the end of the test).
    pid_t asOtherUserProcess(const std::function<void()>& prepare,
                             const std::function<void()>& serve = [] { ::pause(); }) {
        int ready[2];
        if (::pipe(ready) != 0) return -1;
        const pid_t child = ::fork();
        if (child == 0) {
            if (::setgroups(0, nullptr) != 0 || ::setgid(pyx::test::kNogroup) != 0 ||
                ::setuid(pyx::test::kNobody) != 0)
                _exit(3);
            prepare();
            (void)!::write(ready[1], "R", 1);
            for (;;) serve();
        }
        ::close(ready[1]);
        char byte = 0;
        const bool started = child > 0 && ::read(ready[0], &byte, 1) == 1;
        ::close(ready[0]);
        if (child > 0) children.push_back(child);
        EXPECT_TRUE(started) << "the other user's process did not start";
        return started ? child : -1;
    }
    void endOtherUserProcesses() {
        for (pid_t child : children) {
            ::kill(child, SIGKILL);
            ::waitpid(child, nullptr, 0);
        }
        children.clear();
    }

    bool ranTheirs() const { return QFileInfo::exists(marker); }

    // Root updates a simulated R/W of its own with a copy of the updater, unattended; a run that
    // has not ended after three minutes is killed (exit code -1).
    ProcessOutcome updateTheSimulatedRW(const QStringList& extra = {}) {
        QTemporaryDir run(root.path() + "/run-XXXXXX");
        const QString program = run.path() + "/PYXFWUpdateLAN";
        if (!QFile::copy(kUpdater, program)) return {};
        pyx::test::SimProcess sim(kSimPath, run.path() + "/rw-state");
        EXPECT_TRUE(sim.ready());
        if (!sim.ready()) return {};
        return pyx::test::runProgram(program,
                                     QStringList{"--auto", "--addr", pyx::test::simAddr()} + extra,
                                     run.path(), {}, 180000);
    }

    QTemporaryDir root;
    QString theirs, marker, evil;
    std::vector<QProcess*> others;
    std::vector<pid_t> children; // the other user's processes made from this one
};

QString quoted(const QString& path) {
    return "'" + path + "'";
}

// Root updates with a program whose files the other user can reach: a copy in the other user's
// folder, or an installed program run with the other user's home (sudo -E). The other user
// swaps the chip updater root wrote for a program of its own, moves the work folder away and
// puts one of its own there, or plants a versioned chip updater beside a folder that keeps the
// carried one from being written. Root never runs what the other user put there: the copied
// program's chip updater goes to root's own folder and the update ends OK; with the other user's
// home there is no folder of root's own, and the run ends NG saying where it could not write.
TEST_F(OtherUser, RootNeverRunsAChipUpdaterTheOtherUserPutThere) {
    const QString chip = "PYXCHIPFWUpdateLAN";
    struct Case {
        const char* what;
        bool installed;
        QString setup;  // what the other user does before the run; WORK stands for the folder
        QString attack; // and while it runs; EVIL is the other user's program
        bool ok;
    };
    const Case cases[] = {
        {"the work folder beside a copy in the other user's folder, moved away and replaced",
         false, "true",
         "while [ ! -f WORK/" + chip + " ]; do sleep 0.05; done; mv WORK WORK.gone; mkdir WORK; "
         "cp EVIL WORK/" + chip,
         true},
        {"the chip updater in the other user's home, renamed over after the write", true,
         "mkdir -p WORK",
         "while [ ! -f WORK/" + chip + " ]; do sleep 0.05; done; sleep 0.4; "
         "cp EVIL WORK/mine; mv -f WORK/mine WORK/" + chip,
         false},
        {"a versioned one in the other user's home, the carried one kept out by a folder", true,
         "mkdir -p WORK/" + chip + "; cp EVIL WORK/" + chip + "1100", "true", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir run(root.path() + "/run-XXXXXX");
        ASSERT_TRUE(QFile(run.path()).setPermissions(kOpen));
        QString program, home, work;
        if (c.installed) {
            ASSERT_TRUE(QDir().mkpath(run.path() + "/usr/bin"));
            ASSERT_TRUE(QDir().mkpath(run.path() + "/usr/share/applications"));
            put(run.path() + "/usr/share/applications/PYXFWUpdateLAN.desktop", "");
            program = run.path() + "/usr/bin/PYXFWUpdateLAN";
            home = run.path() + "/home";
            ASSERT_TRUE(QDir().mkpath(home));
            ASSERT_TRUE(pyx::test::giveToUnprivileged(home));
            work = home + "/.local/share/OSKEVA/PYXFWUpdateLAN";
        } else {
            const QString folder = run.path() + "/theirs";
            ASSERT_TRUE(QDir().mkpath(folder));
            ASSERT_TRUE(pyx::test::giveToUnprivileged(folder));
            program = folder + "/PYXFWUpdateLAN";
            home = run.path() + "/home"; // root's own
            ASSERT_TRUE(QDir().mkpath(home));
            work = folder + "/" + chip;
        }
        ASSERT_TRUE(QFile::copy(kUpdater, program));
        auto aimed = [&](QString script) {
            return script.replace("WORK", quoted(work)).replace("EVIL", quoted(evil));
        };
        QFile::remove(marker);
        asOtherUserNow(aimed(c.setup));
        asOtherUser(aimed(c.attack));

        pyx::test::SimProcess sim(kSimPath, run.path() + "/rw-state");
        ASSERT_TRUE(sim.ready());
        const ProcessOutcome r = pyx::test::runProgram(
            program, {"--auto", "--addr", pyx::test::simAddr(), "--progress=json"}, home);
        EXPECT_FALSE(ranTheirs()) << "ran as " << pyx::test::fileBytes(marker).toStdString();
        EXPECT_EQ(r.exitCode, c.ok ? 0 : 1) << r.out.toStdString() << r.err.toStdString();
        if (!c.ok) {
            EXPECT_TRUE(r.out.contains("\"advice\":\"chip-updater-folder\"")) << r.out.toStdString();
            EXPECT_TRUE(r.out.contains("他のユーザーが変更できるフォルダです")) << r.out.toStdString();
        }
        for (QProcess* p : others) {
            p->kill();
            p->waitForFinished(10000);
            delete p;
        }
        others.clear();
    }
}

// One run per R/W across users and runtime folders: while root updates the R/W, the other user's
// run on it (with a runtime folder of its own) is refused, naming root's process; and a lock file
// the other user holds in a shared temporary folder keeps no run of root's away when root has no
// runtime folder of its own.
TEST_F(OtherUser, OneRunPerRWWhoeverRunsItAndWhereverItsRuntimeFolder) {
    QTemporaryDir run(root.path() + "/run-XXXXXX");
    ASSERT_TRUE(QFile(run.path()).setPermissions(kOpen));
    const QString program = run.path() + "/PYXFWUpdateLAN";
    ASSERT_TRUE(QFile::copy(kUpdater, program));
    const QString theirHome = run.path() + "/their-home";
    ASSERT_TRUE(QDir().mkpath(theirHome));
    ASSERT_TRUE(pyx::test::giveToUnprivileged(theirHome));
    pyx::test::SimProcess sim(kSimPath, run.path() + "/rw-state");
    ASSERT_TRUE(sim.ready());

    QProcess first;
    first.setProcessEnvironment(pyx::test::programEnvironment(run.path()));
    first.start(program, {"--auto", "--addr", pyx::test::simAddr()});
    ASSERT_TRUE(first.waitForStarted());
    QByteArray firstOut;
    // Once it has found the R/W it holds it.
    while (!firstOut.contains("Find PYX R/W") && first.state() == QProcess::Running) {
        first.waitForReadyRead(1000);
        firstOut += first.readAllStandardOutput();
    }
    const ProcessOutcome second = pyx::test::runProgram(
        program, {"--auto", "--addr", pyx::test::simAddr()}, theirHome, {}, 120000, true);
    EXPECT_EQ(second.exitCode, 2) << second.out.toStdString() << second.err.toStdString();
    EXPECT_TRUE(second.err.contains("他のアップデートが使用中です")) << second.err.toStdString();
    EXPECT_TRUE(second.err.contains("プロセス " + QString::number(first.processId()) +
                                    "、ユーザー root"))
        << second.err.toStdString();
    const ProcessOutcome r = pyx::test::finish(first);
    EXPECT_EQ(r.exitCode, 0) << firstOut.toStdString() << r.out.toStdString() << r.err.toStdString();

    // No runtime folder: the other user's folder is the temporary one, where it holds a lock
    // file of the R/W's name, and a runtime folder for root of its own making.
    struct stat net {};
    ASSERT_EQ(::stat("/proc/self/ns/net", &net), 0);
    const QString name = "PYX-RW-" + pyx::test::simAddr() + "-net" + QString::number(net.st_ino) +
                         ".lock";
    const QString planted = quoted(theirs + "/" + name), plantedInRuntime =
                                                             quoted(theirs + "/runtime-root/" + name);
    asOtherUserNow("mkdir -m 700 " + quoted(theirs + "/runtime-root") + " && touch " + planted +
                   " " + plantedInRuntime);
    const QByteArray lockFiles[] = {QFile::encodeName(theirs + "/" + name),
                                    QFile::encodeName(theirs + "/runtime-root/" + name)};
    asOtherUserProcess([&] {
        for (const QByteArray& file : lockFiles) {
            const int fd = ::open(file.constData(), O_RDWR);
            if (fd < 0 || ::flock(fd, LOCK_EX) != 0) _exit(4);
        }
    });
    const QByteArray savedRuntime = qgetenv("XDG_RUNTIME_DIR");
    qunsetenv("XDG_RUNTIME_DIR");
    qputenv("TMPDIR", theirs.toLocal8Bit());
    // Nothing listens on that port: without the lock refused, the run ends "not found".
    const ProcessOutcome third = pyx::test::runProgram(
        program, {"--auto", "--addr", pyx::test::simAddr(), "--port", "9"}, run.path(), {}, 120000);
    qunsetenv("TMPDIR");
    qputenv("XDG_RUNTIME_DIR", savedRuntime);
    EXPECT_EQ(third.exitCode, 2) << third.out.toStdString() << third.err.toStdString();
    EXPECT_FALSE(third.err.contains("使用中")) << third.err.toStdString();
    EXPECT_TRUE((third.out + third.err).contains("R/Wモジュールが見つかりませんでした。"))
        << third.out.toStdString() << third.err.toStdString();
}

// --log-file where the other user has put a FIFO (the run hung, silent, for ever) or a link to
// a file that is not there (root created it and wrote into it): the run says on standard error
// that it cannot keep its log there and goes on to its verdict; nothing is made through a link.
TEST_F(OtherUser, ALogFileTheOtherUserPlantedIsNeitherFollowedNorWaitedFor) {
    const QString fifo = theirs + "/fifo", link = theirs + "/log", missing = theirs + "/made-by-root";
    asOtherUserNow("mkfifo " + quoted(fifo) + " && ln -s " + quoted(missing) + " " + quoted(link));
    QTemporaryDir run(root.path() + "/run-XXXXXX");
    const QString program = run.path() + "/PYXFWUpdateLAN";
    ASSERT_TRUE(QFile::copy(kUpdater, program));
    for (const QString& logFile : {fifo, link}) {
        SCOPED_TRACE(logFile.toStdString());
        // Nothing listens on that port: the run ends "not found" once it has looked.
        const ProcessOutcome r = pyx::test::runProgram(
            program, {"--auto", "--addr", pyx::test::simAddr(), "--port", "9", "--log-file", logFile},
            run.path(), {}, 120000);
        EXPECT_EQ(r.exitCode, 2) << r.out.toStdString() << r.err.toStdString();
        EXPECT_TRUE(r.err.contains("ログファイルに記録できません")) << r.err.toStdString();
        EXPECT_FALSE(QFileInfo::exists(missing));
    }
    EXPECT_TRUE(QFileInfo(link).isSymLink());
}

// Window libraries the other user put where root looks for them: a folder anyone can write named
// in PYX_WINDOWS_DIR, and beside a copy of the program in a sticky folder anyone can write. Root
// loads neither (the chip updater would show its window with them; it says why it shows none).
TEST_F(OtherUser, RootLoadsNoWindowLibraryTheOtherUserCouldHavePutThere) {
    const QString built = QFileInfo(kUpdater).absolutePath() + "/libpyxchipwindows.so";
    ASSERT_TRUE(QFileInfo(built).isFile());
    const QString open = theirs + "/open", sticky = root.path() + "/sticky";
    ASSERT_TRUE(QDir().mkpath(open));
    ASSERT_TRUE(QDir().mkpath(sticky));
    ASSERT_EQ(::chmod(QFile::encodeName(open).constData(), 0777), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(sticky).constData(), 01777), 0);
    const QString chip = sticky + "/PYXCHIPFWUpdateLAN";
    ASSERT_TRUE(QFile::copy(QStringLiteral(PYX_CHIP_UPDATER_PATH), chip));
    for (const QString& folder : {open, sticky}) {
        ASSERT_TRUE(QFile::copy(built, folder + "/libpyxchipwindows.so"));
        ASSERT_TRUE(pyx::test::giveToUnprivileged(folder + "/libpyxchipwindows.so"));
    }
    const struct {
        const char* what;
        QString windowsDir;
    } cases[] = {{"named in PYX_WINDOWS_DIR", open}, {"beside a copy in a sticky folder", {}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (!c.windowsDir.isEmpty()) qputenv("PYX_WINDOWS_DIR", c.windowsDir.toLocal8Bit());
        // With the library loaded, the window would wait for its user: ended after a while.
        const ProcessOutcome r = pyx::test::runProgram(chip, {}, root.path(), "offscreen", 20000);
        qunsetenv("PYX_WINDOWS_DIR");
        EXPECT_EQ(r.exitCode, 0) << "the window was shown: " << r.err.toStdString();
        EXPECT_TRUE(r.err.contains("the windows (pyxchipwindows) cannot be loaded")) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains("not loaded")) << r.err.toStdString();
    }
}

// The chip updater started by hand with a serial port that is no port (a FIFO the other user
// made, /dev/zero), or for an R/W another user's program holds: it says why and ends with exit
// code 2 instead of ending silently as if it had written.
TEST_F(OtherUser, AChipUpdaterThatCannotStartSaysWhyAndFails) {
    const QString fifo = theirs + "/com";
    asOtherUserNow("mkfifo " + quoted(fifo));
    const QByteArray name = "pyx-rw-" + pyx::test::simAddr().toLatin1() + ".lock";
    const pid_t holder = asOtherUserProcess([&] {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr {};
        addr.sun_family = AF_UNIX;
        std::memcpy(addr.sun_path + 1, name.constData(), std::size_t(name.size()));
        const socklen_t length = socklen_t(offsetof(sockaddr_un, sun_path) + 1 + name.size());
        if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), length) != 0 || ::listen(fd, 8) != 0)
            _exit(4);
    });
    ASSERT_GT(holder, 0);
    const QString chip = QStringLiteral(PYX_CHIP_UPDATER_PATH);
    const struct {
        const char* what;
        QStringList args;
        QString says;
    } cases[] = {
        {"a FIFO as its port", {"-COM", fifo, "-IP", "0", "9", "9", "127.0.0.9"}, "がオープン出来ません"},
        {"/dev/zero as its port", {"-COM", "/dev/zero", "-IP", "0", "9", "9", "127.0.0.9"},
         "がオープン出来ません"},
        {"an R/W another user's program holds", {"-IP", "0", "9", "9", pyx::test::simAddr()},
         "他のアップデートが使用中です"},
    };
    qputenv("PYX_UNATTENDED", "1");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const ProcessOutcome r = pyx::test::runProgram(chip, c.args, root.path(), {}, 60000);
        EXPECT_EQ(r.exitCode, 2) << r.out.toStdString() << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(c.says)) << r.err.toStdString();
    }
    qunsetenv("PYX_UNATTENDED");
}

// PYX_KEYS_FILE naming a file that cannot be used: each program stops before it does anything,
// exit code 2 and the reason on standard error, instead of going on with keys nobody chose.
TEST_F(OtherUser, AKeysFileThatCannotBeUsedStopsBothPrograms) {
    const QByteArray keys = "IdCode1 = DEMO-IDCODE-0001\nIdCode2 = DEMO-IDCODE-0002\n"
                            "ProgModeCode = DEMOPROG9\nChipAccessCode = 314159265\n"
                            "UnlockSeed0 = 0x5A3C\nUnlockSeed1 = 0xC3A5\n";
    const QString fifo = theirs + "/keys-fifo";
    asOtherUserNow("mkfifo " + quoted(fifo));
    const QString large = root.path() + "/large.keys", badChar = root.path() + "/bad.keys",
                  twice = root.path() + "/twice.keys";
    put(large, keys + "# " + QByteArray(70 * 1024, 'x') + "\n");
    put(badChar, QByteArray(keys).replace("DEMOPROG9", "DEMOPROG\x01"));
    put(twice, keys + "UnlockSeed0 = 0x1234\n");
    QTemporaryDir run(root.path() + "/run-XXXXXX");
    const QString updater = run.path() + "/PYXFWUpdateLAN";
    ASSERT_TRUE(QFile::copy(kUpdater, updater));
    const QString chip = QStringLiteral(PYX_CHIP_UPDATER_PATH);
    for (const QString& file : {fifo, QString("/dev/zero"), large, badChar, twice}) {
        for (const bool ofUpdater : {true, false}) {
            SCOPED_TRACE(file.toStdString() + (ofUpdater ? " updater" : " chip updater"));
            qputenv("PYX_KEYS_FILE", file.toLocal8Bit());
            const ProcessOutcome r =
                ofUpdater ? pyx::test::runProgram(updater,
                                                  {"--auto", "--addr", pyx::test::simAddr(),
                                                   "--port", "9"},
                                                  run.path(), {}, 120000)
                          : pyx::test::runProgram(chip, {"-IP", "0", "9", "9", pyx::test::simAddr()},
                                                  run.path(), "offscreen", 120000);
            qunsetenv("PYX_KEYS_FILE");
            EXPECT_EQ(r.exitCode, 2) << r.out.toStdString() << r.err.toStdString();
            EXPECT_TRUE(r.err.contains("PYX_KEYS_FILE (" + file + "): ")) << r.err.toStdString();
            EXPECT_TRUE(r.err.contains("not started")) << r.err.toStdString();
            EXPECT_TRUE(r.out.isEmpty()) << r.out.toStdString(); // nothing was tried
        }
    }
}

// The machine's lock of the XPort configuration port, held by a process of the other user:
// one that only takes the name, and one that lets the waiters queue and tells them every half
// second that the queue moved, which kept an update waiting for ever. Root's update ends NG by
// its deadline and names the holder, process and user; a lock another user hands over that is
// not the lock is refused.
TEST_F(OtherUser, HoldingTheXPortPortLockNeitherHangsNorHidesAnUpdate) {
    enum class Hold { NameOnly, TellsOfMoves, HandsOverItsOwn };
    const struct {
        const char* what;
        Hold hold;
    } cases[] = {
        {"takes the name", Hold::NameOnly},
        {"tells of moves", Hold::TellsOfMoves},
        {"hands over a socket of its own", Hold::HandsOverItsOwn},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        int fd = -1;
        std::vector<int> waiters;
        const pid_t holder = asOtherUserProcess(
            [&] {
                fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
                sockaddr_un addr {};
                addr.sun_family = AF_UNIX;
                const char name[] = "pyx-xport-udp-30718.lock";
                std::memcpy(addr.sun_path + 1, name, sizeof name - 1);
                const socklen_t length = socklen_t(offsetof(sockaddr_un, sun_path) + sizeof name);
                if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), length) != 0 ||
                    ::listen(fd, 64) != 0)
                    _exit(4);
            },
            [&] {
                if (c.hold == Hold::NameOnly) {
                    ::pause();
                    return;
                }
                pollfd p{fd, POLLIN, 0};
                if (::poll(&p, 1, 500) > 0) {
                    const int w = ::accept(fd, nullptr, nullptr);
                    if (w >= 0) waiters.push_back(w);
                }
                for (int w : waiters) {
                    if (c.hold == Hold::TellsOfMoves) {
                        (void)!::send(w, "M", 1, MSG_NOSIGNAL);
                        continue;
                    }
                    // A listening socket of its own, passed as if it were the lock.
                    const int own = ::socket(AF_UNIX, SOCK_STREAM, 0);
                    ::listen(own, 1);
                    char byte = 'L';
                    iovec iov{&byte, 1};
                    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
                    msghdr msg{};
                    msg.msg_iov = &iov;
                    msg.msg_iovlen = 1;
                    msg.msg_control = control;
                    msg.msg_controllen = sizeof control;
                    cmsghdr* cm = CMSG_FIRSTHDR(&msg);
                    cm->cmsg_level = SOL_SOCKET;
                    cm->cmsg_type = SCM_RIGHTS;
                    cm->cmsg_len = CMSG_LEN(sizeof(int));
                    std::memcpy(CMSG_DATA(cm), &own, sizeof own);
                    (void)::sendmsg(w, &msg, MSG_NOSIGNAL);
                    ::close(own);
                    ::close(w);
                }
                if (c.hold == Hold::HandsOverItsOwn) waiters.clear();
            });
        ASSERT_GT(holder, 0);

        // Far longer than the run's deadline: a run still waiting then is one that hangs.
        const ProcessOutcome r = updateTheSimulatedRW();
        EXPECT_EQ(r.exitCode, 1) << r.out.toStdString() << r.err.toStdString();
        EXPECT_TRUE(r.out.contains("UDPポート30718を他のプログラムが使用中です（プロセス " +
                                   QString::number(holder) + "、ユーザー nobody）"))
            << r.out.toStdString();
        // The R/W was left as it was: nothing was written while the port could not be had.
        EXPECT_FALSE(r.out.contains("書き込み   : OK")) << r.out.toStdString();
        endOtherUserProcesses();
    }
}

// The XPort's configuration port bound by a process of the other user on the address the R/W's
// replies come to (127.0.0.1): sharing the port, so that root's endpoint on all addresses binds
// too and the replies go to the more specific one, or alone, so that root's cannot bind (the
// simulated R/W binds its own address before). Root's update
// ends NG as before, nothing written, but the log says where the replies go or who holds the
// port, with its process and user, and the advice is to end that program, not to look at the
// connection.
TEST_F(OtherUser, AProcessOnTheXPortPortIsNamedAsWhereTheRepliesGo) {
    const struct {
        const char* what;
        const char* address;
        bool shared;
        QString says; // PID stands for the other user's process
    } cases[] = {
        {"bound to the replies' address", "127.0.0.1", true,
         "XPortの応答が他のプログラムに渡っています（127.0.0.1:30718、プロセス PID、ユーザー nobody）"},
        {"bound to the replies' address, alone", "127.0.0.1", false,
         "UDPポート30718を他のプログラムが使用中です（プロセス PID、ユーザー nobody）"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const pid_t thief = asOtherUserProcess([&] {
            const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
            const int on = 1;
            if (c.shared) ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
            sockaddr_in addr {};
            addr.sin_family = AF_INET;
            addr.sin_port = htons(30718);
            ::inet_pton(AF_INET, c.address, &addr.sin_addr);
            if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) _exit(4);
        });
        ASSERT_GT(thief, 0);
        const ProcessOutcome r = updateTheSimulatedRW({"--progress=json"});
        EXPECT_EQ(r.exitCode, 1) << r.out.toStdString() << r.err.toStdString();
        EXPECT_TRUE(r.out.contains(QString(c.says).replace("PID", QString::number(thief))))
            << r.out.toStdString();
        EXPECT_EQ(r.out.count(QString(c.says).replace("PID", QString::number(thief))), 1)
            << "named once a run" << r.out.toStdString();
        EXPECT_TRUE(r.out.contains("\"advice\":\"xport-port-in-use\"")) << r.out.toStdString();
        EXPECT_FALSE(r.out.contains("書き込み   : OK")) << r.out.toStdString();
        endOtherUserProcesses();
    }
}

} // namespace
