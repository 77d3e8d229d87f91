// PYXFWUpdateLAN --auto as a production line runs it: real processes on loopback, the simulated
// R/W in pyx-rw-sim, the chip updater extracted and started by the updater itself.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "ProcessFixture.h"

namespace {

using pyx::test::kSimPort;
using Outcome = pyx::test::ProcessOutcome;
const QString kPort = kSimPort;

class Sim : public pyx::test::SimProcess {
public:
    explicit Sim(const QString& stateDir, const QStringList& extra = {})
        : SimProcess(QStringLiteral(PYX_RW_SIM_PATH), stateDir, extra) {}
    static QString inspect(const QString& stateDir) {
        QString text;
        const auto report = SimProcess::inspect(QStringLiteral(PYX_RW_SIM_PATH), stateDir);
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
        ASSERT_TRUE(QFile::copy(QStringLiteral(PYX_UPDATER_PATH), program));
    }
    QString programDir() const { return root.path() + "/line 3/PYX"; }
    QString state() const { return root.path() + "/rw-state"; }

    Outcome run(const QStringList& args) { return pyx::test::runProgram(program, args, root.path()); }

    QTemporaryDir root;
    QString program;
};

TEST_F(Unattended, UpdatesAFactoryFreshRWToTheNewVersions) {
    Sim sim(state());
    ASSERT_TRUE(sim.ready());
    const QString logFile = root.path() + "/update log.txt";
    const Outcome r =
        run({"--auto", "--addr", pyx::test::simAddr(), "--port", kPort, "--log-file", logFile});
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
    // Saved at close: the run's speeds and the address it updated (the chip updater keeps the
    // same one).
    EXPECT_TRUE(settings.contains("BaudRate=115200\n")) << settings.toStdString();
    EXPECT_TRUE(settings.contains("TCPServAddr=" + pyx::test::simAddr() + "\n"))
        << settings.toStdString();
}

// A write that fails half-way leaves the R/W in boot mode; "-boot --auto" then recovers it.
TEST_F(Unattended, FailedWriteThenRewriteFromBootMode) {
    {
        Sim sim(state(), {"--fault", "nak:program:100"});
        ASSERT_TRUE(sim.ready());
        const Outcome r = run({"--auto", "--addr", pyx::test::simAddr()});
        EXPECT_EQ(r.exitCode, 1) << r.out.toStdString();
        EXPECT_TRUE(r.out.contains("［再書込み行う］にチェックを入れて"));
    }
    Sim sim(state());
    ASSERT_TRUE(sim.ready());
    const Outcome r = run({"-boot", "--auto", "--addr", pyx::test::simAddr()});
    EXPECT_EQ(r.exitCode, 0) << r.out.toStdString() << r.err.toStdString();
    EXPECT_TRUE(r.out.contains("再書き込みモードで、ファームのアップデートを実行します。"));
    const QString report = Sim::inspect(state());
    EXPECT_TRUE(report.contains("V2.40R101")) << report.toStdString();
    EXPECT_TRUE(report.contains("V2.40C101")) << report.toStdString();
}

TEST_F(Unattended, WrongArgumentsOrNoRWExitWithTwo) {
    EXPECT_EQ(run({"--auto", "--addr", "127.0.0"}).exitCode, 2);
    for (const char* port : {"70000", "65536", "-1"}) { // never cut to 16 bits (70000: 4464)
        const Outcome r = run({"--auto", "--addr", pyx::test::simAddr(), "--port", port});
        EXPECT_EQ(r.exitCode, 2) << port;
        EXPECT_TRUE(
            r.err.contains(QStringLiteral("--port: not a port number from 0 to 65535: ") + port))
            << r.err.toStdString();
    }
    EXPECT_EQ(run({"--auto", "--bogus"}).exitCode, 2);
    const Outcome r =
        run({"--auto", "--addr", pyx::test::simAddr(), "--port", "9"}); // nothing listens there
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_TRUE(r.out.contains("R/Wモジュールが見つかりませんでした。"));
    EXPECT_FALSE(QFileInfo::exists(programDir() + "/PYXFWUpdateLAN.ini")); // not saved
}

// The settings file as a user meets it (the program runs as nobody when the tests run as root):
// one it may not read or not write is left exactly as it is; the run goes on, and its output and
// standard error say that the settings were not kept.
TEST_F(Unattended, SettingsItMayNotReadOrWriteAreNeverOverwritten) {
    const QString ini = programDir() + "/PYXFWUpdateLAN.ini";
    const QByteArray mine =
        "; \x83\x76\x83\x8D\r\n[Option]\r\nTCPServAddr=" + pyx::test::simAddr().toLatin1() +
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
         {"--addr", pyx::test::simAddr()},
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
    };
    ASSERT_TRUE(pyx::test::giveToUnprivileged(root.path()));
    ASSERT_TRUE(pyx::test::giveToUnprivileged(root.path() + "/line 3"));
    ASSERT_TRUE(pyx::test::giveToUnprivileged(programDir()));
    ASSERT_TRUE(pyx::test::giveToUnprivileged(program));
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
            ASSERT_TRUE(pyx::test::giveToUnprivileged(ini));
            ASSERT_TRUE(f.setPermissions(*c.file));
        }
        ASSERT_TRUE(QFile(programDir()).setPermissions(c.folder));

        const QString rw = state() + QString::number(n++);
        Sim sim(rw);
        ASSERT_TRUE(sim.ready());
        const Outcome r = pyx::test::runProgram(program, QStringList{"--auto"} + c.args, root.path(),
                                              {}, 600000, true);
        EXPECT_EQ(r.exitCode, 0) << r.out.toStdString() << r.err.toStdString();
        EXPECT_TRUE(Sim::inspect(rw).contains("V2.40C101"));
        for (const QString& line : c.said)
            EXPECT_TRUE(r.out.contains(line + "\n")) << line.toStdString() << "\n"
                                                     << r.out.toStdString();
        EXPECT_TRUE(r.err.contains(c.said.back())) << r.err.toStdString();
        if (c.file)
            EXPECT_EQ(pyx::test::fileBytes(ini), mine);
        else
            EXPECT_FALSE(QFileInfo::exists(ini));
    }
    QFile(programDir()).setPermissions(folderOpen);
}

// A program in a folder its user may not write (the program runs as nobody when the tests run as
// root) keeps its settings and the chip updater it writes out in the user's own folders, and the
// run goes on as beside a writable program.
TEST_F(Unattended, InAFolderItMayNotWriteItsFilesArePerUser) {
    ASSERT_TRUE(pyx::test::giveToUnprivileged(root.path()));
    ASSERT_TRUE(pyx::test::giveToUnprivileged(root.path() + "/line 3"));
    ASSERT_TRUE(pyx::test::giveToUnprivileged(programDir()));
    ASSERT_TRUE(pyx::test::giveToUnprivileged(program));
    const QFile::Permissions folder = QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup |
                                      QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther;
    ASSERT_TRUE(QFile(programDir()).setPermissions(folder));
    Sim sim(state());
    ASSERT_TRUE(sim.ready());
    const Outcome r = pyx::test::runProgram(program, {"--auto", "--addr", pyx::test::simAddr()},
                                          root.path(), {}, 600000, true);
    QFile(programDir()).setPermissions(folder | QFile::WriteOwner);
    EXPECT_EQ(r.exitCode, 0) << r.out.toStdString() << r.err.toStdString();
    EXPECT_TRUE(Sim::inspect(state()).contains("V2.40C101"));
    EXPECT_FALSE(r.err.contains("設定")) << r.err.toStdString(); // the settings were kept

    EXPECT_EQ(QDir(programDir()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
              QStringList{"PYXFWUpdateLAN"});
    EXPECT_TRUE(
        QFileInfo(root.path() + "/.local/share/OSKEVA/PYXFWUpdateLAN/PYXCHIPFWUpdateLAN").isFile());
    const QByteArray settings =
        pyx::test::fileBytes(root.path() + "/.config/OSKEVA/PYXFWUpdateLAN/PYXFWUpdateLAN.ini");
    EXPECT_TRUE(settings.contains("BaudRate=115200")) << settings.toStdString();
}

// Standard output of --progress=json: every line one JSON object with its event.
std::vector<QJsonObject> events(const QString& out, QString& notJson) {
    std::vector<QJsonObject> all;
    for (const QString& line : out.split('\n', Qt::SkipEmptyParts)) {
        const QJsonDocument doc = QJsonDocument::fromJson(line.toUtf8());
        if (!doc.isObject() || !doc.object()["event"].isString())
            notJson += line + "\n";
        else
            all.push_back(doc.object());
    }
    return all;
}

// --progress=json as a program reads it: the stages in their order, the percent of the stages
// that report one, the versions, the log lines, and last the verdict with the process's exit code.
TEST_F(Unattended, JsonProgressOfANormalAnNgAndANotFoundRun) {
    const struct {
        const char* what;
        QStringList simExtra;
        QStringList args;
        int exitCode;
        const char* verdict;
        QJsonValue advice;
        QStringList stages;
    } cases[] = {
        {"normal",
         {},
         {},
         0,
         "OK",
         QJsonValue(),
         {"search", "setup", "id-check", "erase", "write", "verify", "restart", "chip",
          "version-check"}},
        {"a write that fails",
         {"--fault", "nak:program:100"},
         {},
         1,
         "NG",
         "power-cycle-rewrite",
         {"search", "setup", "id-check", "erase", "write"}},
        {"nothing at that port",
         {},
         {"--port", "9"},
         2,
         "not-found",
         "check-connection",
         {"search"}},
        // the R/W the failed write left in its boot program (the state of the second case)
        {"an R/W waiting in its boot program", {}, {}, 2, "not-found", "rewrite-mode", {"search"}},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Sim sim(state() + QString::number(n == 3 ? 1 : n), c.simExtra);
        ++n;
        ASSERT_TRUE(sim.ready());
        const Outcome r =
            run(QStringList{"--auto", "--addr", pyx::test::simAddr(), "--progress=json"} + c.args);
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err.toStdString();
        QString notJson;
        const std::vector<QJsonObject> all = events(r.out, notJson);
        EXPECT_EQ(notJson, QString());
        ASSERT_FALSE(all.empty());

        const QJsonObject verdict = all.back();
        EXPECT_EQ(verdict["event"].toString(), "verdict");
        EXPECT_EQ(verdict["exit_code"].toInt(-1), r.exitCode);
        EXPECT_EQ(verdict["verdict"].toString(), c.verdict);
        EXPECT_EQ(verdict["advice"], c.advice);
        // The stage that failed is the last one that started; none when the run was OK.
        EXPECT_EQ(verdict["failed_stage"],
                  c.exitCode == 0 ? QJsonValue() : QJsonValue(c.stages.back()));
        // Every line says when it was written, in UTC to the millisecond, in order.
        const QRegularExpression stamp(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$)");
        QString previous;
        for (const QJsonObject& e : all) {
            const QString t = e["time"].toString();
            EXPECT_TRUE(stamp.match(t).hasMatch()) << t.toStdString();
            EXPECT_LE(previous, t);
            previous = t;
        }

        QStringList stages, logLines;
        std::map<QString, std::vector<int>> percents;
        for (const QJsonObject& e : all) {
            if (e["event"] == "stage") stages << e["stage"].toString();
            if (e["event"] == "log") logLines << e["text"].toString();
            if (e["event"] == "percent")
                percents[e["stage"].toString()].push_back(e["percent"].toInt());
        }
        EXPECT_EQ(stages, c.stages);
        // Each stage's percent only rises, and a stage that ends well ends at 100.
        for (const auto& [stage, values] : percents) {
            SCOPED_TRACE(stage.toStdString());
            EXPECT_TRUE(std::is_sorted(values.begin(), values.end()));
            if (c.exitCode == 0) {
                EXPECT_EQ(values.back(), 100);
            }
        }

        if (c.exitCode == 0) {
            EXPECT_EQ(percents.size(), 3u); // erase, write and the chip
            EXPECT_TRUE(percents.count("write") && percents.count("chip"));
            EXPECT_EQ(verdict["rom"].toString(), "V2.40R101");
            EXPECT_EQ(verdict["chip"].toString(), "V2.40C101");
            EXPECT_EQ(verdict["advice_lines"].toArray().size(), 0);
            // The versions before the update and after it, each with the stage that read it.
            QStringList versions;
            for (const QJsonObject& e : all)
                if (e["event"] == "version")
                    versions << e["stage"].toString() + " " + e["part"].toString() + " " +
                                    e["version"].toString();
            EXPECT_EQ(versions,
                      (QStringList{"search rom V2.31R097", "search chip V2.31C097",
                                   "restart rom V2.40R101", "version-check chip V2.40C101"}));
            EXPECT_TRUE(logLines.contains("アップデートが正常に終了しました。"));
        } else if (c.exitCode == 1) {
            // The advice as the log gives it, with the command that writes again.
            QStringList advice;
            for (const QJsonValue& v : verdict["advice_lines"].toArray()) advice << v.toString();
            ASSERT_EQ(advice.size(), 4);
            EXPECT_TRUE(advice[1].contains("［再書込み行う］"));
            EXPECT_TRUE(advice[2].contains("［再書込み設定...］にある「再書き込みを行う」"));
            EXPECT_TRUE(advice[3].contains("-boot --auto --addr " + pyx::test::simAddr() +
                                           " --port " + kPort));
            EXPECT_EQ(logLines.mid(logLines.size() - 4), advice);
            EXPECT_EQ(verdict["rom"], QJsonValue());
        } else {
            EXPECT_TRUE(logLines.contains("R/Wモジュールが見つかりませんでした。"));
            EXPECT_EQ(logLines.join('\n').contains("再書込みモード（起動時の -boot"),
                      c.advice == "rewrite-mode");
            // The advice lines as the log gives them after the not-found line.
            QStringList advice;
            for (const QJsonValue& v : verdict["advice_lines"].toArray()) advice << v.toString();
            const qsizetype at = logLines.indexOf("R/Wモジュールが見つかりませんでした。");
            ASSERT_FALSE(advice.isEmpty());
            EXPECT_EQ(logLines.mid(at + 1, advice.size()), advice);
            EXPECT_EQ(advice.size(), c.advice == "rewrite-mode" ? 2 : 1);
        }
    }
    // A wrong argument ends with a verdict too: refused, as when another program holds the R/W.
    const Outcome r = run({"--auto", "--progress=json", "--bogus"});
    EXPECT_EQ(r.exitCode, 2);
    QString notJson;
    const auto all = events(r.out, notJson);
    ASSERT_EQ(all.size(), 1u) << r.out.toStdString();
    EXPECT_EQ(all[0]["verdict"].toString(), "refused");
    EXPECT_EQ(all[0]["exit_code"].toInt(), 2);
}

// An unattended run loads no window library, neither the updater nor the chip updater it starts:
// no widget, GUI or multimedia library is ever mapped into either process.
TEST_F(Unattended, NoWidgetGuiOrMultimediaLibraryInTheRunOrItsChipStage) {
    Sim sim(state());
    ASSERT_TRUE(sim.ready());
    QProcess p;
    p.setProcessEnvironment(pyx::test::programEnvironment(root.path()));
    p.start(program, {"--auto", "--addr", pyx::test::simAddr(), "--progress=json"});
    ASSERT_TRUE(p.waitForStarted(10000));
    const qint64 pid = p.processId();
    auto maps = [](qint64 process) {
        QFile f("/proc/" + QString::number(process) + "/maps");
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    };
    auto childOf = [](qint64 parent) -> qint64 {
        for (const QString& d : QDir("/proc").entryList(QDir::Dirs)) {
            QFile status("/proc/" + d + "/status");
            if (d.toLongLong() <= 0 || !status.open(QIODevice::ReadOnly)) continue;
            for (const QByteArray& line : status.readAll().split('\n'))
                if (line.startsWith("PPid:") && line.mid(5).trimmed().toLongLong() == parent)
                    return d.toLongLong();
        }
        return 0;
    };
    // While the chip updater writes (it has reported its first percent): both processes run.
    QByteArray out;
    auto chipWrites = [&out] {
        QString ignored;
        for (const QJsonObject& e : events(QString::fromUtf8(out), ignored))
            if (e["event"] == "percent" && e["stage"] == "chip") return true;
        return false;
    };
    while (!chipWrites() && !out.contains(R"("event":"verdict")") && p.waitForReadyRead(120000))
        out += p.readAllStandardOutput();
    QString updaterMaps = maps(pid), chipMaps;
    if (const qint64 chip = childOf(pid)) chipMaps = maps(chip);
    const pyx::test::ProcessOutcome r = pyx::test::finish(p);
    EXPECT_EQ(r.exitCode, 0) << out.toStdString() << r.out.toStdString();
    for (const auto& [who, text] :
         {std::pair{"updater", updaterMaps}, {"chip updater", chipMaps}}) {
        SCOPED_TRACE(who);
        EXPECT_TRUE(text.contains("libQt6Core.so")) << text.toStdString(); // it was read in time
        for (const char* library : {"libQt6Widgets", "libQt6Gui", "libQt6Multimedia"})
            EXPECT_FALSE(text.contains(library)) << library;
    }
}

} // namespace
