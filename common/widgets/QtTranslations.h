// Qt's own texts (the standard buttons "Yes"/"No", the file and message dialogs) in Japanese, as
// the rest of both programs' windows. Both programs carry Qt's translation; a copy installed on
// the PC takes its place only when it is newer.
#pragma once

#include <QString>

class QCoreApplication;

namespace pyx {

// The carried translation's resource path.
inline constexpr char kCarriedQtTranslation[] = ":/qt-translations/qtbase_ja.qm";

// Installs "qtbase_ja" in the application: the copy in dir (by default Qt's own translations
// folder) when it is there, loads and is newer than the carried one, else the carried one. A
// second call replaces what the first installed. loadedFrom, when given, gets the file used.
// False only when neither loads (Qt's texts then stay English).
bool LoadQtTranslations(QCoreApplication& app, const QString& dir = {},
                        QString* loadedFrom = nullptr);

} // namespace pyx
