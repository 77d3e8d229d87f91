// Qt's own messages (platform plugins, standard paths and the like) on standard error. Those
// that come with a normal run without a display are dropped; the others are shown only when
// asked for, so that a production line's output carries the programs' own lines only.
#pragma once

#include <QString>

namespace pyx {

// Whether a message of Qt's is one that a normal run gives (the offscreen platform's notes on
// raising and resizing, the runtime folder standing in for a missing XDG_RUNTIME_DIR, no sound
// server to connect to).
bool QtMessageExpected(const QString& message);

// Installs the handler: expected messages are dropped, fatal ones always shown, the others
// shown when showOthers is true.
void InstallQtMessageFilter(bool showOthers);

} // namespace pyx
