// The Japanese fonts of the updater's windows: Mincho for the title and the log, Gothic for
// the dialogs, each falling back to whatever Japanese font the system has.
#pragma once

#include <QFont>

namespace pyx::updater {

QFont MinchoFont(int pixelSize);
QFont GothicFont(int pixelSize = 12);

} // namespace pyx::updater
