#include "QtTranslations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace pyx {

bool LoadQtTranslations(QCoreApplication& app, const QString& dir) {
    const QString from = dir.isEmpty() ? QLibraryInfo::path(QLibraryInfo::TranslationsPath) : dir;
    auto* t = new QTranslator(&app);
    if (!t->load(QStringLiteral("qtbase_ja"), from) || !QCoreApplication::installTranslator(t)) {
        delete t;
        return false;
    }
    return true;
}

} // namespace pyx
