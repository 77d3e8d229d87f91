// The windowed program's log kept on disk, so that it outlives the window: one file for each start
// of the program (PYXFWUpdateLAN-20261218-021755-123.log) in a folder of the user's own, every
// line with its time stamp, the newest kKeptFiles of them kept.
#pragma once

#include <QFile>
#include <QString>

#include <string>

namespace pyx::updater {

class RunLogFile {
public:
    static constexpr int kKeptFiles = 30;

    // The folder: fallbackBase + "/OSKEVA/PYXFWUpdateLAN/logs" (the per-user data folder when
    // fallbackBase is empty), beside the chip updater an installed program writes out.
    static QString folderFor(const QString& fallbackBase = {});

    // A fresh file in folder (created as needed), never opened through a link or onto anything
    // but a new plain file; older files of the program beyond the newest kKeptFiles are removed.
    // False, with why in problem(), when no file could be made.
    bool open(const QString& folder, const QString& program);
    bool isOpen() const { return file_.isOpen(); }
    QString path() const { return path_; }
    // The line with its time stamp. A write that fails closes the file; problem() says why.
    void line(const std::string& text);
    // "ログファイルに記録できません。以降は記録しません（path: why）"; empty while all is well.
    const std::string& problem() const { return problem_; }

private:
    void failed(const QString& path, const QString& why);
    void prune(const QString& folder, const QString& program) const;

    QFile file_; // opened on its descriptor, so without a name of its own
    QString path_;
    std::string problem_;
};

} // namespace pyx::updater
