#include "QtTranslations.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QTranslator>

namespace pyx {

namespace {

// When the carried copy was made (seconds since 1970, UTC), from the build.
constexpr qint64 kCarriedTime = PYX_QT_TRANSLATION_TIME;

constexpr char kTranslatorName[] = "pyx-qt-translation";

} // namespace

bool LoadQtTranslations(QCoreApplication& app, const QString& dir, QString* loadedFrom) {
    const QString from = dir.isEmpty() ? QLibraryInfo::path(QLibraryInfo::TranslationsPath) : dir;
    const QFileInfo system(QDir(from).filePath(QStringLiteral("qtbase_ja.qm")));

    for (QTranslator* old : app.findChildren<QTranslator*>(QString::fromLatin1(kTranslatorName),
                                                           Qt::FindDirectChildrenOnly)) {
        QCoreApplication::removeTranslator(old);
        delete old;
    }
    auto* t = new QTranslator(&app);
    t->setObjectName(QString::fromLatin1(kTranslatorName));
    QString used;
    if (system.isFile() && system.lastModified().toSecsSinceEpoch() > kCarriedTime &&
        t->load(system.filePath()))
        used = system.filePath();
    else if (t->load(QString::fromLatin1(kCarriedQtTranslation)))
        used = QString::fromLatin1(kCarriedQtTranslation);
    if (used.isEmpty() || !QCoreApplication::installTranslator(t)) {
        delete t;
        return false;
    }
    if (loadedFrom) *loadedFrom = used;
    return true;
}

} // namespace pyx
