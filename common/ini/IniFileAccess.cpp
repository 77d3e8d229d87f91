// The settings file on disk: reading it whole, replacing it through a temporary file beside it,
// and the checks before a write.
#include "ini/IniFile.h"

#include "fs/BoundedRead.h"
#include "fs/FileWrite.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace pyx {

namespace {

QString q(const std::string& s) {
    return QString::fromStdString(s);
}

// A settings file holds a few dozen lines; anything near this is not one.
constexpr std::size_t kMaxSettingsFileBytes = 1 << 20;

// The words of the log for a file that cannot be written.
std::string writeFailure(const QString& path, const std::string& why) {
    const QFileInfo info(path);
    const QFileInfo folder(info.absolutePath());
    if (!folder.isDir()) return "フォルダがありません";
    if (info.exists() && !info.isWritable()) return "読み取り専用です";
    if (!folder.isWritable()) return "フォルダに書き込めません";
    return why;
}

} // namespace

IniFile IniFile::load(const std::string& path) {
    const QFileInfo info(q(path));
    if (!info.exists()) return {};
    IniFile failed;
    if (info.isDir()) {
        failed.readError_ = "フォルダです";
        return failed;
    }
    std::string bytes;
    if (ReadFileAtMost(path, kMaxSettingsFileBytes, bytes, failed.readError_) != ReadOutcome::Read)
        return failed;
    return fromText(bytes);
}

bool IniFile::save(const std::string& path, std::string* error) const {
    const std::string t = text();
    std::string why;
    if (WriteFileWhole(q(path), QByteArray(t.data(), qsizetype(t.size())), &why)) return true;
    if (error) *error = writeFailure(q(path), why);
    return false;
}

SettingsSave UpdateSettingsFile(const std::string& path,
                                const std::function<void(IniFile&)>& setKeys) {
    IniFile file = IniFile::load(path);
    if (!file.readable()) return {SettingsFault::Unreadable, file.readError(), false};
    const std::string before = file.text();
    setKeys(file);
    if (file.text() == before) return {};

    const QFileInfo info(q(path));
    constexpr auto anyWrite = QFile::WriteOwner | QFile::WriteGroup | QFile::WriteOther;
    if (info.exists() && (!info.isWritable() || !(info.permissions() & anyWrite)))
        return {SettingsFault::ReadOnly, "読み取り専用です", false};

    SettingsSave result;
    if (!file.save(path, &result.reason)) {
        result.fault = SettingsFault::WriteFailed;
        return result;
    }
    result.written = true;
    return result;
}

} // namespace pyx
