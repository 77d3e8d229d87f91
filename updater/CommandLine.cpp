#include "CommandLine.h"

#include "tcpip/PortNumber.h"

namespace pyx::updater {

bool firstArgumentSelectsRewrite(const QStringList& arguments) {
    if (arguments.isEmpty()) return false;
    const QString first = arguments.front().trimmed().toLower();
    return first == QStringLiteral("boot") || first == QStringLiteral("-boot");
}

std::optional<QString> normalisedAddress(const QString& text) {
    const QStringList parts = text.trimmed().split(QLatin1Char('.'));
    if (parts.size() != 4) return std::nullopt;
    QStringList out;
    for (const QString& p : parts) {
        if (p.isEmpty() || p.size() > 3) return std::nullopt;
        bool ok = false;
        const int v = p.toInt(&ok, 10);
        if (!ok || v < 0 || v > 255 || p.startsWith(QLatin1Char('+')) ||
            p.startsWith(QLatin1Char('-')))
            return std::nullopt;
        out << QString::number(v);
    }
    return out.join(QLatin1Char('.'));
}

std::vector<std::string> argumentStrings(const QStringList& arguments) {
    std::vector<std::string> out;
    for (const QString& a : arguments) out.push_back(a.toStdString());
    return out;
}

CommandLine parseCommandLine(const QStringList& arguments) {
    CommandLine cl;
    cl.rewrite = firstArgumentSelectsRewrite(arguments);
    auto fail = [&cl](const QString& why) {
        if (cl.error.isEmpty()) cl.error = why;
    };
    for (qsizetype i = cl.rewrite ? 1 : 0; i < arguments.size(); ++i) {
        const QString& a = arguments[i];
        auto next = [&](const QString& option) -> std::optional<QString> {
            if (i + 1 >= arguments.size()) {
                fail(option + QStringLiteral(" needs a value"));
                return std::nullopt;
            }
            return arguments[++i];
        };
        if (a == QStringLiteral("--auto")) {
            cl.autoRun = true;
        } else if (a == QStringLiteral("--console")) {
            cl.console = true;
        } else if (a == QStringLiteral("--verbose")) {
            cl.verbose = true;
        } else if (a == QStringLiteral("--addr")) {
            if (const auto v = next(a)) {
                cl.addr = normalisedAddress(*v);
                if (!cl.addr) fail(QStringLiteral("--addr: not an IPv4 address: ") + *v);
            }
        } else if (a == QStringLiteral("--port")) {
            if (const auto v = next(a)) {
                bool ok = false;
                const qlonglong p = v->toLongLong(&ok, 10);
                if (!ok || !IsPortNumber(p))
                    fail(QStringLiteral("--port: not a port number from 0 to 65535: ") + *v);
                else
                    cl.port = int(p);
            }
        } else if (a == QStringLiteral("--progress") ||
                   a.startsWith(QStringLiteral("--progress="))) {
            const auto v = a.contains(QLatin1Char('='))
                               ? std::optional<QString>(a.section(QLatin1Char('='), 1))
                               : next(a);
            if (v == QStringLiteral("json"))
                cl.progress = ProgressFormat::Json;
            else if (v == QStringLiteral("text"))
                cl.progress = ProgressFormat::Text;
            else if (v)
                fail(QStringLiteral("--progress: text or json, not: ") + *v);
        } else if (a == QStringLiteral("--log-file")) {
            if (const auto v = next(a)) {
                cl.logFile = *v;
                if (v->isEmpty()) fail(QStringLiteral("--log-file needs a file name"));
            }
        } else {
            fail(QStringLiteral("unknown argument: ") + a);
        }
    }
    return cl;
}

} // namespace pyx::updater
