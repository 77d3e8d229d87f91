// Windows: Ctrl+C, Ctrl+Break and the console's close, log-off and shut-down come to a console
// control handler, which Windows calls on a thread of its own; the handler only queues the call
// into the event loop of the context's thread, so what a stop does runs as ordinary code there.
// SIGINT stands for Ctrl+C, SIGTERM for the other events; SIGHUP has no event of its own.
#include "StopSignals.h"

#include <QMetaObject>
#include <QMutex>
#include <QPointer>

#include <csignal>

#include <windows.h>

namespace pyx {

namespace {

QMutex handlerMutex;
QPointer<QObject> handlerContext;
std::function<void(int)> handlerCall;
bool onInterrupt = false;
bool onTerminate = false;
bool installed = false;

BOOL WINAPI onConsoleEvent(DWORD event) {
    const bool interrupt = event == CTRL_C_EVENT;
    QMutexLocker lock(&handlerMutex);
    if (!(interrupt ? onInterrupt : onTerminate) || !handlerContext) return FALSE;
    const int signal = interrupt ? SIGINT : SIGTERM;
    QMetaObject::invokeMethod(handlerContext.data(), [signal] {
        std::function<void(int)> call;
        {
            QMutexLocker inner(&handlerMutex);
            call = handlerCall;
        }
        if (call) call(signal);
    }, Qt::QueuedConnection);
    return TRUE;
}

} // namespace

bool CallOnStopSignals(QObject* context, std::initializer_list<int> which,
                       std::function<void(int)> onSignal) {
    QMutexLocker lock(&handlerMutex);
    if (installed) return false;
    for (const int s : which) {
        if (s == SIGINT) onInterrupt = true;
        else if (s == SIGTERM) onTerminate = true;
        else if (s != SIGHUP) return false;
    }
    handlerContext = context;
    handlerCall = std::move(onSignal);
    if (!::SetConsoleCtrlHandler(onConsoleEvent, TRUE)) return false;
    installed = true;
    return true;
}

} // namespace pyx
