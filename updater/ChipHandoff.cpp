#include "ChipHandoff.h"

#include "ChildSearchPath.h"
#include "fs/FileWrite.h"
#include "fs/ProgramFolder.h"
#include "lock/RWAddressLock.h"
#include "log/ChipProgress.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

#include <utility>

namespace pyx::updater {

namespace {
const QString kChipName = QStringLiteral("PYXCHIPFWUpdateLAN");
}

QString executableSuffix() {
#ifdef Q_OS_WIN
    return QStringLiteral(".exe");
#else
    return {};
#endif
}

bool folderWritable(const QString& folder) {
    return ProbeFolderWritable(folder, QStringLiteral("test.dat"));
}

namespace {
// The folder as the system finds it, links resolved, so that the folder checked is the one used.
QString resolvedFolder(const QString& folder) {
    const QString canonical = QFileInfo(folder).canonicalFilePath();
    return canonical.isEmpty() ? folder : canonical;
}
} // namespace

QString fallbackWorkDir(const QString& fallbackBase) {
    return resolvedFolder(PerUserFolder(PerUser::Data, fallbackBase, QStringLiteral("PYXFWUpdateLAN")));
}

QString chooseWorkDir(const QString& programPath, const QString& fallbackBase) {
    // An installed program's folder is the system's: nothing is made there, even by root.
    if (IsInstalledProgram(programPath)) return fallbackWorkDir(fallbackBase);
    QString folder = QFileInfo(programPath).absolutePath();
    while (folder.contains(QStringLiteral("/./")))
        folder.replace(QStringLiteral("/./"), QStringLiteral("/"));
    if (folder.endsWith(QStringLiteral("/."))) folder.chop(2);
    // A folder that another user can change (theirs, or one they can write) is no place for a
    // program this user starts later: it could be swapped for theirs meanwhile.
    folder = resolvedFolder(folder);
    if (!OnlyOwnUserCanChange(folder)) return fallbackWorkDir(fallbackBase);
    QString dir = folder + QLatin1Char('/') + kChipName;
    QDir().mkpath(dir);
    if (folderWritable(dir) && OnlyOwnUserCanChange(dir)) return dir;
    return fallbackWorkDir(fallbackBase);
}

QString extractedChipUpdaterPath(const QString& workDir) {
    return workDir + QLatin1Char('/') + kChipName + executableSuffix();
}

bool extractChipUpdater(const QString& workDir, const QByteArray& program, std::string* error) {
    if (program.isEmpty()) { // nothing embedded: a file already there stays
        if (error) *error = "プログラムが組み込まれていません";
        return false;
    }
    // The program is started from here later on: only into a folder nobody else can change.
    if (!OnlyOwnUserCanChange(workDir, error)) return false;
    FileWriteOptions options;
    options.permissions = kProgramFilePermissions;
    options.keepPermissions = false;
    return WriteFileWhole(extractedChipUpdaterPath(workDir), program, error, options);
}

ChipUpdaterPlace placeChipUpdater(const QString& programPath, const QString& fallbackBase,
                                  const QByteArray& program) {
    ChipUpdaterPlace place;
    place.workDir = chooseWorkDir(programPath, fallbackBase);
    std::string why;
    if (extractChipUpdater(place.workDir, program, &why)) return place;
    // Written nowhere beside the program (a full disk, a folder in the file's place): the
    // per-user folder, as for a program folder that cannot be written at all.
    const QString failedAt = extractedChipUpdaterPath(place.workDir);
    const QString fallback = fallbackWorkDir(fallbackBase);
    std::string fallbackWhy;
    if (fallback != place.workDir && extractChipUpdater(fallback, program, &fallbackWhy)) {
        place.workDir = fallback;
        return place;
    }
    place.problem = "内蔵CHIP用ファームの書き込みプログラムを保存できません（" + why +
                    "）: " + QDir::toNativeSeparators(failedAt).toStdString();
    if (fallback != place.workDir)
        place.problem += "、（" + fallbackWhy + "）: " +
                         QDir::toNativeSeparators(extractedChipUpdaterPath(fallback)).toStdString();
    return place;
}

std::optional<QString> locateChipUpdater(const QString& workDir, const QString& versionDigits,
                                         std::string* problem) {
    // Only a file of this user's own, in a folder of this user's own, is started: anything else
    // there could be another user's program, run with this user's rights.
    const QString versioned =
        workDir + QLatin1Char('/') + kChipName + versionDigits + executableSuffix();
    if (IsOwnFileInOwnFolder(versioned)) return versioned;
    const QString extracted = extractedChipUpdaterPath(workDir);
    std::string why;
    if (IsOwnFileInOwnFolder(extracted, &why)) return extracted;
    if (problem && QFileInfo::exists(extracted))
        *problem = "内蔵CHIP用ファームの書き込みプログラムを起動しません（" + why +
                   "）: " + QDir::toNativeSeparators(extracted).toStdString();
    return std::nullopt;
}

QStringList chipUpdaterArguments(bool chipAnswered, const LinkSettings& link) {
    QStringList args;
    if (!chipAnswered) args << QStringLiteral("-BOOT");
    args << QStringLiteral("-IP") << QString::number(link.fTCPServer)
         << QString::number(link.TCPPort) << QString::number(link.TCPServPort)
         << QString::fromStdString(link.TCPServAddr);
    return args;
}

int ProcessChipRunner::runAndWait(const QString& path, const QStringList& arguments) {
    outcome_ = Outcome::Unknown;
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(RWAddressLock::kOwnerVariable), RWAddressLock::ownerValue());
    env.insert(QString::fromLatin1(kChipProgressVariable), QStringLiteral("1"));
    AddOwnFolderToLibrarySearch(env);
    process.setProcessEnvironment(env);
    // No input for the child; its standard output is read for its progress, its standard error
    // goes to the sink.
    process.setStandardInputFile(QProcess::nullDevice());
    if (!errorLines_) process.setStandardErrorFile(QProcess::nullDevice());
#ifdef Q_OS_UNIX
    // A process group of its own: the terminal's Ctrl+C (or a hang-up) reaches this program,
    // which finishes the run, and never stops the chip write half-way.
    process.setChildProcessModifier([] { ::setpgid(0, 0); });
#endif
    {
        // The child holds the R/W's lock with this program from its start on.
        RWAddressLock::InheritedByChildren handOver;
        process.start(path, arguments, QIODevice::ReadOnly);
        // The error code: QProcess's failure kind, counted from 1 (0 means it ran).
        if (!process.waitForStarted(-1)) return int(process.error()) + 1;
    }
    // Waits for the end while the program's windows go on painting: only the user's input is
    // held back (it reaches the windows after the wait, when the run has disabled its commands).
    // Each complete line of a channel, as it comes; what is left at the end counts as a line.
    auto takeLines = [](QByteArray& buffer, const QByteArray& more, bool all, const auto& fn) {
        buffer += more;
        for (qsizetype nl; (nl = buffer.indexOf('\n')) >= 0; buffer.remove(0, nl + 1))
            fn(buffer.left(nl));
        if (all && !buffer.isEmpty()) fn(std::exchange(buffer, {}));
    };
    QByteArray errors, output;
    auto passOn = [&](bool all) {
        if (!errorLines_) return;
        takeLines(errors, process.readAllStandardError(), all,
                  [&](const QByteArray& l) { errorLines_(l.toStdString()); });
    };
    auto readProgress = [&](bool all) {
        takeLines(output, process.readAllStandardOutput(), all, [&](const QByteArray& l) {
            const std::string line = l.trimmed().toStdString();
            const int percent = ChipProgressOf(line);
            if (percent >= 0 && progress_) progress_(percent);
            if (const int written = ChipOutcomeOf(line); written >= 0)
                outcome_ = written ? Outcome::Written : Outcome::Failed;
        });
    };
    QEventLoop loop;
    QObject::connect(&process, &QProcess::readyReadStandardError, &loop, [&] { passOn(false); });
    QObject::connect(&process, &QProcess::readyReadStandardOutput, &loop,
                     [&] { readProgress(false); });
    QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
    if (process.state() != QProcess::NotRunning) loop.exec(QEventLoop::ExcludeUserInputEvents);
    passOn(true);
    readProgress(true);
    return 0;
}

} // namespace pyx::updater
