// Any settings file bytes: the updater reads its link settings, writes all its keys back and
// reads the same link settings again; lines it does not own come through byte for byte, and a
// second save finds nothing to change.
#include "Settings.h"
#include "ini/IniFile.h"

#include "../tests/SettingsLines.h"

#include <QDir>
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

bool same(const pyx::tagTCPIPPara& a, const pyx::tagTCPIPPara& b) {
    return a.TCPPort == b.TCPPort && a.fTCPServer == b.fTCPServer &&
           a.TCPServPort == b.TCPServPort && a.TCPServAddr == b.TCPServAddr;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace pyx::updater;
    static const std::string path = QDir::tempPath().toStdString() + "/fuzz_updater_settings_" +
                                    std::to_string(getpid()) + ".ini";
    const std::string text(reinterpret_cast<const char*>(data), size);
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << text;
    }
    const pyx::IniFile loaded = pyx::IniFile::load(path);
    check(loaded.readable() && loaded.text() == text);
    std::vector<std::string> notes;
    const LinkSettings link = readLinkSettings(loaded, notes);
    WriterSettings writer = StartWriterSettings();
    check(bool(saveSettings(QString::fromStdString(path), writer, WindowSettings{}, link)));
    const pyx::IniFile after = pyx::IniFile::load(path);
    check(same(readLinkSettings(after, notes), link));
    check(after.readInteger(kSection, "fCPUType", 0) == 5);
    check(!saveSettings(QString::fromStdString(path), writer, WindowSettings{}, link).written);

    // Every line except those of the updater's own keys is still there, in its order.
    check(pyx::test::keepsOtherLines(text, after.text(), pyx::test::kUpdaterKeys));
    return 0;
}
