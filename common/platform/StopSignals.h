// Stop signals (SIGINT, SIGTERM, SIGHUP) handled in the event loop: the handler only writes the
// signal's number to a pipe; a socket notifier reads it in the loop, so what a stop does runs as
// ordinary code.
#pragma once

#include <QObject>

#include <csignal>
#include <functional>
#include <initializer_list>

#ifndef SIGHUP
#define SIGHUP 1 // Windows has none: the console's close comes as SIGTERM
#endif

namespace pyx {

// From now on each of the signals `which` received calls `onSignal` once with its number, from
// the event loop, while `context` lives. One set of handlers per process: false when it is asked a second time, or
// when the pipe or a handler cannot be set up. The pipe is closed on exec, so programs started
// meanwhile do not inherit it.
bool CallOnStopSignals(QObject* context, std::initializer_list<int> which,
                       std::function<void(int)> onSignal);

} // namespace pyx
