// One run per R/W: the address lock between programs of this machine, and Qt's own messages
// kept out of unattended output.
#include "lock/RWAddressLock.h"
#include "log/QtMessages.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "OwnNetwork.h"

#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

#include <cstdio>

#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The R/W locks' names are one per network: a network of this process's own keeps the fixed
// addresses below apart from every other test running meanwhile.
[[maybe_unused]] const bool kOwnNetwork = pyx::test::enterOwnNetwork();

using pyx::RWAddressLock;

std::string userName() {
    const passwd* entry = ::getpwuid(::geteuid());
    return entry ? entry->pw_name : std::to_string(::geteuid());
}

TEST(RWAddressLock, OneHolderPerAddressWhateverItsSpelling) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    RWAddressLock first(folder.path()), second(folder.path());
    EXPECT_EQ(first.lockPath("192.168.0.1"), first.lockPath(" 192.168.0.1 "));
    EXPECT_EQ(first.lockPath("RW-Host"), first.lockPath("rw-host"));
    EXPECT_NE(first.lockPath("192.168.0.1"), first.lockPath("192.168.0.10"));
    EXPECT_EQ(first.lockPath("a/../b").count('/'), folder.path().count('/') + 1);

    ASSERT_TRUE(first.claim("192.168.0.1"));
    EXPECT_TRUE(QFile::exists(first.lockPath("192.168.0.1")));
    EXPECT_TRUE(first.claim("192.168.0.1")); // kept, not taken twice
    EXPECT_FALSE(second.claim(" 192.168.0.1"));
    // The holder and its lock file are named.
    EXPECT_EQ(second.refusal(), "このR/W（192.168.0.1）は、他のアップデートが使用中です。"
                                "終了を待ってから、もう一度実行してください。（プロセス " +
                                    std::to_string(QCoreApplication::applicationPid()) +
                                    "、ユーザー " + userName() + "、" +
                                    first.lockPath("192.168.0.1").toStdString() + "）");
    EXPECT_EQ(second.address(), "");
    EXPECT_TRUE(second.claim("192.168.0.2")); // another R/W is free

    // Turning to another R/W gives the first one back.
    ASSERT_TRUE(first.claim("192.168.0.3"));
    EXPECT_FALSE(QFile::exists(first.lockPath("192.168.0.1")));
    EXPECT_TRUE(second.claim("192.168.0.1"));
    EXPECT_FALSE(second.claim("192.168.0.3"));
    first.release();
    EXPECT_TRUE(second.claim("192.168.0.3"));
}

// An address names an R/W on one network only: a program in another network namespace (a
// container, a test run of its own) that uses the same address works on another R/W, and the
// two runs never block each other; within one namespace the address stays taken.
TEST(RWAddressLock, TheSameAddressInAnotherNetworkIsAnotherRW) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    RWAddressLock here(folder.path());
    ASSERT_TRUE(here.claim("127.0.0.2"));
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
        if (::unshare(CLONE_NEWNET) != 0) {
            std::perror("a network namespace of the test's own (needs root, as in CI)");
            ::_exit(3);
        }
        bool ok = false;
        {
            RWAddressLock there(folder.path()), again(folder.path());
            ok = there.lockPath("127.0.0.2") != here.lockPath("127.0.0.2") &&
                 there.claim("127.0.0.2") && !again.claim("127.0.0.2");
            if (!ok) std::fprintf(stderr, "in another network: %s\n", there.refusal().c_str());
        }
        std::fflush(nullptr);
        ::_exit(ok ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_NE(WEXITSTATUS(status), 3) << "no network namespace could be made";
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // Still held here, and the other run's lock file went with its run.
    EXPECT_FALSE(RWAddressLock(folder.path()).claim("127.0.0.2"));
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files),
              QStringList{QFileInfo(here.lockPath("127.0.0.2")).fileName()});
}

TEST(RWAddressLock, AFolderThatCannotHoldTheLockRefusesTheRun) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    QFile blocker(folder.path() + "/file");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    RWAddressLock lock(blocker.fileName()); // a file where the folder should be
    EXPECT_FALSE(lock.claim("192.168.30.1"));
    EXPECT_NE(lock.refusal().find("R/Wの使用中を示すファイルを作成できません"), std::string::npos);
}

TEST(QtMessages, OnlyTheMessagesOfANormalRunAreExpected) {
    struct Case {
        const char* message;
        bool expected;
    } cases[] = {
        {"This plugin does not support raise()", true},
        {"This plugin does not support propagateSizeHints()", true},
        {"QStandardPaths: XDG_RUNTIME_DIR not set, defaulting to '/tmp/runtime-root'", true},
        {"QStandardPaths: wrong permissions on runtime directory /run/user/0, 0755 instead of 0700",
         false},
        {"PulseAudioService: pa_context_connect() failed", true},
        {"PulseAudioService: pa_stream_new() failed", false},
        {"QSocketNotifier: Can only be used with threads started with QThread", false},
        {"", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(pyx::QtMessageExpected(QString::fromUtf8(c.message)), c.expected) << c.message;
}

} // namespace
