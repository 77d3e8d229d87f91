// The updater runs pyx-fleet starts stand in a process group of their own: Ctrl+C on the terminal
// (or the console) reaches pyx-fleet only, which lets every running write finish.
#pragma once

#include <utility>

class QProcess;

namespace pyx::fleet {

// Makes the process that `process` starts next the leader of a group of its own.
void StartInOwnGroup(QProcess& process);

// Processor time of the child processes reaped so far (and of theirs), in seconds, and the
// largest resident peak among them, in MB; zeros where the system does not keep them.
std::pair<double, double> childrenUsage();

} // namespace pyx::fleet
