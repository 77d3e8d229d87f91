// Any settings file bytes: the chip updater reads its eight keys, writes them back and reads the
// same values again; every line that is not one of its keys comes through byte for byte, and a
// second save finds nothing to change.
#include "ChipSettings.h"
#include "ini/IniFile.h"

#include "../tests/SettingsLines.h"

#include <QDir>
#include <QFile>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

namespace {

void check(bool ok) {
    if (!ok) __builtin_trap();
}

bool same(const pyx::chip::ChipSettings& a, const pyx::chip::ChipSettings& b) {
    return a.ComPort == b.ComPort && a.ComSpeed == b.ComSpeed && a.Parity == b.Parity &&
           a.TCPPort == b.TCPPort && a.fTCPServer == b.fTCPServer &&
           a.TCPServPort == b.TCPServPort && a.TCPServAddr == b.TCPServAddr;
}

std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string path =
        QDir::tempPath().toStdString() + "/fuzz_chip_settings_" + std::to_string(getpid()) + ".ini";
    const std::string text(reinterpret_cast<const char*>(data), size);
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << text;
    }
    check(pyx::IniFile::fromText(text).text() == text);

    pyx::chip::ChipSettings first;
    first.LoadSettings(path);
    check(bool(first.SaveSettings(path)));
    pyx::chip::ChipSettings second;
    second.LoadSettings(path);
    check(same(first, second));
    check(!second.SaveSettings(path).written); // nothing left to change

    // Every line that is not one of the chip updater's keys is still there, in its order.
    check(pyx::test::keepsOtherLines(text, readAll(path), pyx::test::kChipKeys));
    QFile::remove(QString::fromStdString(path));
    return 0;
}
