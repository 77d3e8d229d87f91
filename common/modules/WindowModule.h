// The windows of each program live in a library of their own, loaded only when a window is to be
// shown: a run without a window (an unattended update, the chip updater it starts) then never
// maps the widget, GUI or multimedia libraries, and stays small.
#pragma once

#include <QString>

#include <optional>

namespace pyx {

// Names the folder where the window libraries were found; a program started from one that has
// loaded its windows looks there first.
inline constexpr const char* kWindowsDirVariable = "PYX_WINDOWS_DIR";

// Loads the library `name` (without prefix or suffix) and runs its entry point
// int entry(int argc, char** argv), which builds the application object and the windows. The
// library is looked for in the folder kWindowsDirVariable names (not when the program runs with
// other rights than its caller's), beside the program, where a package installs it, and, but for
// an installed or packaged program, in the folder the build put it; the first folder that holds
// it is the one, and it is loaded only when it and its folders belong to root or this user and
// nobody else can write them. Nothing when it cannot be loaded; why is then on standard error,
// after "program: ".
std::optional<int> RunWindowModule(const char* program, const QString& name, const char* entry,
                                   int argc, char** argv);

} // namespace pyx
