// Qt's own texts (the standard buttons "Yes"/"No", the file and message dialogs) in Japanese, as
// the rest of both programs' windows.
#pragma once

#include <QString>

class QCoreApplication;

namespace pyx {

// Loads "qtbase_ja" from dir (by default Qt's own translations folder) into the application.
// False, and nothing changes, when the translation is not there: Qt's texts stay English.
bool LoadQtTranslations(QCoreApplication& app, const QString& dir = {});

} // namespace pyx
