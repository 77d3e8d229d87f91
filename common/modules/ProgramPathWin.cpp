// Windows: the module file name of the process, as the system loaded it.
#include "modules/ProgramPath.h"

#include <QDir>

#include <vector>

#include <windows.h>

namespace pyx {

QString RunningProgramPath(char**) {
    std::vector<wchar_t> name(MAX_PATH);
    for (;;) {
        const DWORD n = ::GetModuleFileNameW(nullptr, name.data(), DWORD(name.size()));
        if (n == 0) return {};
        if (n < name.size()) return QDir::fromNativeSeparators(QString::fromWCharArray(name.data(), int(n)));
        name.resize(name.size() * 2);
    }
}

} // namespace pyx
