// Where the updater's dialogs appear: centred on the screen, placed before the window system
// maps them (so no window manager has to move them afterwards).
#pragma once

class QWidget;

namespace pyx::updater {

// Call from the dialog's showEvent.
void CentreOnScreen(QWidget* dialog);

} // namespace pyx::updater
