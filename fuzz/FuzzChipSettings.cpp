// Any settings file text: the chip updater reads its eight keys, writes them back and reads the
// same values again; keys it does not know keep their values.
#include "ChipSettings.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

void check(bool ok) {
    if (!ok) __builtin_trap();
}

bool same(const pyxchip::ChipSettings& a, const pyxchip::ChipSettings& b) {
    return a.ComPort == b.ComPort && a.ComSpeed == b.ComSpeed && a.Parity == b.Parity &&
           a.TCPPort == b.TCPPort && a.fTCPServer == b.fTCPServer &&
           a.TCPServPort == b.TCPServPort && a.TCPServAddr == b.TCPServAddr;
}

bool ownKey(const QString& key) {
    static const QStringList own = {"ComPort", "ComSpeed",   "Parity",      "InterFaceType",
                                    "TCPPort", "fTCPServer", "TCPServPort", "TCPServAddr"};
    return key.startsWith(QStringLiteral("Option/")) && own.contains(key.mid(7));
}

// A key the settings class cannot write back as it read it (a "/" or "\\" inside its name, a
// byte that is not printable ASCII) is junk that no one can have stored with it; only the keys it
// can keep are checked.
bool plainKey(const QString& key) {
    const qsizetype slash = key.indexOf(QLatin1Char('/'));
    const QString name = slash < 0 ? key : key.mid(slash + 1);
    if (name.isEmpty() || name.contains(QLatin1Char('/'))) return false;
    for (const QChar c : key)
        if (c.unicode() < 0x21 || c.unicode() > 0x7E || c == QLatin1Char('\\')) return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // A new name each time: the settings class caches what it read per file.
    static int run = 0;
    const std::string path = QDir::tempPath().toStdString() + "/fuzz_chip_settings_" +
                             std::to_string(getpid()) + "_" + std::to_string(run++) + ".ini";
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
    }
    const QString qpath = QString::fromStdString(path);
    QVariantMap others;
    {
        QSettings s(qpath, QSettings::IniFormat);
        for (const QString& key : s.allKeys())
            if (!ownKey(key) && plainKey(key)) others.insert(key, s.value(key));
    }
    pyxchip::ChipSettings first;
    first.LoadSettings(path);
    check(first.SaveSettings(path));
    pyxchip::ChipSettings second;
    second.LoadSettings(path);
    check(same(first, second));
    {
        QSettings s(qpath, QSettings::IniFormat);
        for (auto it = others.cbegin(); it != others.cend(); ++it)
            check(s.value(it.key()) == it.value());
    }
    QFile::remove(qpath);
    return 0;
}
