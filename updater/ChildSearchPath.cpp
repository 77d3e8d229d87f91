// Unix: a program finds its libraries through the system's folders and its own run path, not
// through its environment; nothing to add.
#include "ChildSearchPath.h"

namespace pyx::updater {

void AddOwnFolderToLibrarySearch(QProcessEnvironment&) {}

} // namespace pyx::updater
