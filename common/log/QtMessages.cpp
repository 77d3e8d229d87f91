#include "log/QtMessages.h"

#include <QtGlobal>

#include <cstdio>

namespace pyx {

namespace {
bool showOthers_ = true;

void filter(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (type != QtFatalMsg && (QtMessageExpected(message) || !showOthers_)) return;
    std::fputs(qPrintable(qFormatLogMessage(type, context, message) + QLatin1Char('\n')), stderr);
    std::fflush(stderr);
}
} // namespace

bool QtMessageExpected(const QString& message) {
    // A PC without a sound server: the windows find no audio output and stay silent.
    return message.startsWith(QLatin1String("This plugin does not support")) ||
           message.startsWith(QLatin1String("QStandardPaths: XDG_RUNTIME_DIR not set")) ||
           message == QLatin1String("PulseAudioService: pa_context_connect() failed");
}

void InstallQtMessageFilter(bool showOthers) {
    showOthers_ = showOthers;
    qInstallMessageHandler(filter);
}

} // namespace pyx
