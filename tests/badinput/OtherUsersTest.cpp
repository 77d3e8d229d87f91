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

#include <sys/stat.h>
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
    if (mode) ASSERT_TRUE(f.setPermissions(mode));
}

constexpr QFile::Permissions kOpen = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                     QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther |
                                     QFile::ExeOther;

// A folder the test root hands to the other user: root.path() is opened for it to pass.
class OtherUser : public ::testing::Test {
protected:
    void SetUp() override {
        if (!pyx::test::runningAsRoot()) GTEST_SKIP() << "needs root, as CI runs the tests";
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

    bool ranTheirs() const { return QFileInfo::exists(marker); }

    QTemporaryDir root;
    QString theirs, marker, evil;
    std::vector<QProcess*> others;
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

} // namespace
