// One run per R/W: the address lock between programs of this machine, and Qt's own messages
// kept out of unattended output.
#include "lock/RWAddressLock.h"
#include "log/QtMessages.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using pyx::RWAddressLock;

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
                                    std::to_string(QCoreApplication::applicationPid()) + "、" +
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

TEST(RWAddressLock, AFolderThatCannotHoldTheLockRefusesTheRun) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    QFile blocker(folder.path() + "/file");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    RWAddressLock lock(blocker.fileName()); // a file where the folder should be
    EXPECT_FALSE(lock.claim("192.168.0.1"));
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
        {"QSocketNotifier: Can only be used with threads started with QThread", false},
        {"", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(pyx::QtMessageExpected(QString::fromUtf8(c.message)), c.expected) << c.message;
}

} // namespace
