// One run per R/W on Windows: the address lock as a byte-range lock on its file, the byte the
// chip updater of a run holds, and what stands at the lock's path.
#include "lock/RWAddressLock.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <windows.h>

namespace {

using pyx::RWAddressLock;

std::string busy(const std::string& address, const QString& path) {
    return "このR/W（" + address +
           "）は、他のアップデートが使用中です。終了を待ってから、もう一度実行してください。（プロセス " +
           std::to_string(QCoreApplication::applicationPid()) + "、" +
           QDir::toNativeSeparators(path).toStdString() + "）";
}

TEST(RWAddressLockOnWindows, OneHolderPerAddressAndTheHolderNamed) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    RWAddressLock first(folder.path()), second(folder.path());
    const QString path = first.lockPath("192.168.0.1");
    ASSERT_TRUE(first.claim("192.168.0.1"));
    EXPECT_TRUE(first.claim(" 192.168.0.1")); // kept, not taken twice
    EXPECT_FALSE(second.claim("192.168.0.1"));
    EXPECT_EQ(second.refusal(), busy("192.168.0.1", path));
    EXPECT_TRUE(second.claim("192.168.0.2")); // another R/W is free
    first.release();
    EXPECT_TRUE(second.claim("192.168.0.1")); // given back: the file that stays is taken over
}

// The byte a chip updater locks when it adopts its run's lock: while it is held (the run may
// have been killed meanwhile), nobody else takes the R/W.
TEST(RWAddressLockOnWindows, AChipUpdatersByteKeepsTheRWLockedWithoutItsRun) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    RWAddressLock lock(folder.path());
    const QString path = lock.lockPath("10.0.0.5");
    const HANDLE file = ::CreateFileW(QDir::toNativeSeparators(path).toStdWString().c_str(),
                                      GENERIC_READ | GENERIC_WRITE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    OVERLAPPED chipByte{};
    chipByte.Offset = 1;
    chipByte.OffsetHigh = 1;
    ASSERT_TRUE(::LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0,
                             &chipByte));
    EXPECT_FALSE(lock.claim("10.0.0.5"));
    EXPECT_NE(lock.refusal().find("他のアップデートが使用中です"), std::string::npos)
        << lock.refusal();
    ::UnlockFileEx(file, 0, 1, 0, &chipByte);
    EXPECT_TRUE(lock.claim("10.0.0.5"));
    ::CloseHandle(file);
}

// An empty folder at the lock's path goes; one with something in it is named in the refusal.
TEST(RWAddressLockOnWindows, AFolderAtTheLocksPath) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    RWAddressLock lock(folder.path());
    const QString empty = lock.lockPath("10.0.0.6");
    ASSERT_TRUE(QDir().mkpath(empty));
    EXPECT_TRUE(lock.claim("10.0.0.6")) << lock.refusal();

    const QString full = lock.lockPath("10.0.0.7");
    ASSERT_TRUE(QDir().mkpath(full + "/inside"));
    EXPECT_FALSE(lock.claim("10.0.0.7"));
    EXPECT_NE(lock.refusal().find("R/Wの使用中を示すファイルを作成できません（" +
                                  QDir::toNativeSeparators(full).toStdString()),
              std::string::npos)
        << lock.refusal();
}

} // namespace
