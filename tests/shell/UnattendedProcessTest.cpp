// PYXFWUpdateLAN --auto as a production line runs it: real processes on loopback, the simulated
// R/W in pyx-rw-sim, the chip updater extracted and started by the updater itself.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <optional>

#include <gtest/gtest.h>

#include "ProcessFixture.h"

namespace {

using pyxtest::kSimPort;
using Outcome = pyxtest::ProcessOutcome;
const QString kPort = kSimPort;

class Sim : public pyxtest::SimProcess {
public:
    explicit Sim(const QString& stateDir, const QStringList& extra = {})
        : SimProcess(QStringLiteral(PYX_RW_SIM), stateDir, extra) {}
    static QString inspect(const QString& stateDir) {
        QString text;
        const auto report = SimProcess::inspect(QStringLiteral(PYX_RW_SIM), stateDir);
        for (auto it = report.begin(); it != report.end(); ++it)
            text += it.key() + ": " + it.value() + "\n";
        return text;
    }
};

class Unattended : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(QDir().mkpath(programDir()));
        program = programDir() + "/PYXFWUpdateLAN";
        ASSERT_TRUE(QFile::copy(QStringLiteral(PYX_UPDATER), program));
    }
    QString programDir() const { return root.path() + "/line 3/PYX"; }
    QString state() const { return root.path() + "/rw-state"; }

    Outcome run(const QStringList& args) { return pyxtest::runProgram(program, args, root.path()); }

    QTemporaryDir root;
    QString program;
};

TEST_F(Unattended, UpdatesAFactoryFreshRWToTheNewVersions) {
    Sim sim(state());
    ASSERT_TRUE(sim.ready());
    const QString logFile = root.path() + "/update log.txt";
    const Outcome r =
        run({"--auto", "--addr", pyxtest::simAddr(), "--port", kPort, "--log-file", logFile});
    EXPECT_EQ(r.exitCode, 0) << r.out.toStdString() << r.err.toStdString();
    EXPECT_TRUE(r.out.contains("ROM Version : V2.40R101"));
    EXPECT_TRUE(r.out.contains("Chip Version : V2.40C101"));
    EXPECT_TRUE(r.out.contains("アップデートが正常に終了しました。"));

    const QString report = Sim::inspect(state());
    EXPECT_TRUE(report.contains("V2.40R101")) << report.toStdString();
    EXPECT_TRUE(report.contains("V2.40C101")) << report.toStdString();

    // The chip updater came out of the updater, executable, beside it.
    EXPECT_TRUE(QFileInfo(programDir() + "/PYXCHIPFWUpdateLAN/PYXCHIPFWUpdateLAN").isExecutable());
    // The log file has every line with a time stamp.
    QFile log(logFile);
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QString logText = QString::fromUtf8(log.readAll());
    EXPECT_TRUE(logText.contains(QRegularExpression(
        R"(\n\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} アップデートが正常に終了しました。\n)")))
        << logText.toStdString();
    QFile ini(programDir() + "/PYXFWUpdateLAN.ini");
    ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
    const QString settings = QString::fromUtf8(ini.readAll());
    // Saved at close: the run's speeds; the link settings are those the engine rebuilt after the
    // run read from the file again (none there yet, so the defaults).
    EXPECT_TRUE(settings.contains("BaudRate=115200\n")) << settings.toStdString();
    EXPECT_TRUE(settings.contains("TCPServAddr=192.168.0.1\n")) << settings.toStdString();
}

// A write that fails half-way leaves the R/W in boot mode; "-boot --auto" then recovers it.
TEST_F(Unattended, FailedWriteThenRewriteFromBootMode) {
    {
        Sim sim(state(), {"--fault", "nak:program:100"});
        ASSERT_TRUE(sim.ready());
        const Outcome r = run({"--auto", "--addr", pyxtest::simAddr()});
        EXPECT_EQ(r.exitCode, 1) << r.out.toStdString();
        EXPECT_TRUE(r.out.contains("［再書込み行う］にチェックを入れて"));
    }
    Sim sim(state());
    ASSERT_TRUE(sim.ready());
    const Outcome r = run({"-boot", "--auto", "--addr", pyxtest::simAddr()});
    EXPECT_EQ(r.exitCode, 0) << r.out.toStdString() << r.err.toStdString();
    EXPECT_TRUE(r.out.contains("再書き込みモードで、ファームのアップデートを実行します。"));
    const QString report = Sim::inspect(state());
    EXPECT_TRUE(report.contains("V2.40R101")) << report.toStdString();
    EXPECT_TRUE(report.contains("V2.40C101")) << report.toStdString();
}

TEST_F(Unattended, WrongArgumentsOrNoRWExitWithTwo) {
    EXPECT_EQ(run({"--auto", "--addr", "127.0.0"}).exitCode, 2);
    for (const char* port : {"70000", "65536", "-1"}) { // never cut to 16 bits (70000: 4464)
        const Outcome r = run({"--auto", "--addr", pyxtest::simAddr(), "--port", port});
        EXPECT_EQ(r.exitCode, 2) << port;
        EXPECT_TRUE(
            r.err.contains(QStringLiteral("--port: not a port number from 0 to 65535: ") + port))
            << r.err.toStdString();
    }
    EXPECT_EQ(run({"--auto", "--bogus"}).exitCode, 2);
    const Outcome r =
        run({"--auto", "--addr", pyxtest::simAddr(), "--port", "9"}); // nothing listens there
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_TRUE(r.out.contains("R/Wモジュールが見つかりませんでした。"));
    EXPECT_FALSE(QFileInfo::exists(programDir() + "/PYXFWUpdateLAN.ini")); // not saved
}

// The settings file as a user meets it (the program runs as nobody when the tests run as root):
// one it may not read or not write, or a folder it may not write in, is left exactly as it is;
// the run goes on, and its output and standard error say that the settings were not kept.
TEST_F(Unattended, SettingsItMayNotReadOrWriteAreNeverOverwritten) {
    const QString ini = programDir() + "/PYXFWUpdateLAN.ini";
    const QByteArray mine =
        "; \x83\x76\x83\x8D\r\n[Option]\r\nTCPServAddr=" + pyxtest::simAddr().toLatin1() +
        "\r\nTCPServPort=70000\r\n[Line]\r\nStation=3\r\n";
    const QFile::Permissions readOnly = QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther;
    const QFile::Permissions folderOpen =
        readOnly | QFile::WriteOwner | QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther;
    const struct {
        const char* what;
        std::optional<QFile::Permissions> file; // none: no settings file
        QFile::Permissions folder;
        QStringList args;
        QStringList said; // on standard output; the last one on standard error too
    } cases[] = {
        {"a file it may not read",
         QFile::WriteOwner,
         folderOpen,
         {"--addr", pyxtest::simAddr()},
         {"設定ファイルを読み込めません（読み取りの権限がありません）。初期値で動作し、設定は保存し"
          "ません: " +
              ini,
          "設定ファイルを読み込めないため、設定を保存しません（読み取りの権限がありません）: " +
              ini}},
        {"a read-only file: its address, and the default port for a port outside 0..65535",
         readOnly,
         folderOpen,
         {},
         {"設定ファイルの TCPServPort=70000 はポート番号の範囲（0～65535）外です。9004 を使います",
          "設定ファイルが読み取り専用のため、設定を保存しません: " + ini}},
        {"a folder it may not write in",
         std::nullopt,
         folderOpen & ~QFile::Permissions(QFile::WriteOwner),
         {"--addr", pyxtest::simAddr()},
         {"設定ファイルに書き込めないため、設定を保存できませんでした（フォルダに書き込めません）:"
          " " +
          ini}},
    };
    ASSERT_TRUE(pyxtest::giveToUnprivileged(root.path()));
    ASSERT_TRUE(pyxtest::giveToUnprivileged(root.path() + "/line 3"));
    ASSERT_TRUE(pyxtest::giveToUnprivileged(programDir()));
    ASSERT_TRUE(pyxtest::giveToUnprivileged(program));
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QFile::remove(ini);
        QFile(programDir()).setPermissions(folderOpen);
        if (c.file) {
            QFile f(ini);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(mine);
            f.close();
            ASSERT_TRUE(pyxtest::giveToUnprivileged(ini));
            ASSERT_TRUE(f.setPermissions(*c.file));
        }
        ASSERT_TRUE(QFile(programDir()).setPermissions(c.folder));

        const QString rw = state() + QString::number(n++);
        Sim sim(rw);
        ASSERT_TRUE(sim.ready());
        const Outcome r = pyxtest::runProgram(program, QStringList{"--auto"} + c.args, root.path(),
                                              {}, 600000, true);
        EXPECT_EQ(r.exitCode, 0) << r.out.toStdString() << r.err.toStdString();
        EXPECT_TRUE(Sim::inspect(rw).contains("V2.40C101"));
        for (const QString& line : c.said)
            EXPECT_TRUE(r.out.contains(line + "\n")) << line.toStdString() << "\n"
                                                     << r.out.toStdString();
        EXPECT_TRUE(r.err.contains(c.said.back())) << r.err.toStdString();
        if (c.file)
            EXPECT_EQ(pyxtest::fileBytes(ini), mine);
        else
            EXPECT_FALSE(QFileInfo::exists(ini));
    }
    QFile(programDir()).setPermissions(folderOpen);
}

} // namespace
