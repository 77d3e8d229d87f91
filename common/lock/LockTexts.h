// What the R/W address lock tells the user when it cannot be had.
#pragma once

#include <QString>

#include <string>

namespace pyx::locktext {

// Another program holds the R/W: its process id (when known) and the lock file named.
std::string busyText(const std::string& address, const QString& path, const std::string& owner);
// The lock file cannot be made, with the reason when there is one.
std::string cannotMakeText(const QString& path, const std::string& why);

} // namespace pyx::locktext
