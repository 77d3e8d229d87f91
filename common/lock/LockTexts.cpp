#include "lock/LockTexts.h"

#include <QDir>

namespace pyx::locktext {

namespace {
std::string shownPath(const QString& path) {
    return QDir::toNativeSeparators(path).toStdString();
}
} // namespace

std::string busyText(const std::string& address, const QString& path, const std::string& owner) {
    return "このR/W（" + QString::fromStdString(address).trimmed().toStdString() +
           "）は、他のアップデートが使用中です。終了を待ってから、もう一度実行してください。（" +
           (owner.empty() ? std::string() : "プロセス " + owner + "、") + shownPath(path) + "）";
}

std::string cannotMakeText(const QString& path, const std::string& why) {
    return "R/Wの使用中を示すファイルを作成できません（" + shownPath(path) +
           (why.empty() ? std::string() : "：" + why) + "）。";
}

} // namespace pyx::locktext
