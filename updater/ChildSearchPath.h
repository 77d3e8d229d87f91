// What the chip updater written into the work folder needs from its environment to find the
// libraries it shares with this program.
#pragma once

class QProcessEnvironment;

namespace pyx::updater {

// Adds this program's own folder to where a program it starts looks for its libraries.
void AddOwnFolderToLibrarySearch(QProcessEnvironment& env);

} // namespace pyx::updater
