// The running program's own file, before any application object exists.
#pragma once

#include <QString>

namespace pyx {

// The full path of the running program's file, links resolved; from argv[0] when the system
// does not tell it ("" when neither does).
QString RunningProgramPath(char** argv);

} // namespace pyx
