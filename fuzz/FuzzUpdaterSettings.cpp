// Any settings file text: the updater reads its link settings, writes all its keys back and reads
// the same link settings again; lines it does not own come through unchanged.
#include "IniFile.h"
#include "Settings.h"

#include <QDir>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

void check(bool ok) {
    if (!ok) __builtin_trap();
}

const std::set<std::string> kOwnKeys = {
    "port",     "baudrate",    "paritybits",     "flowcont",    "bpsmode",
    "bpsspeed", "tcpport",     "ftcpserver",     "tcpservport", "tcpservaddr",
    "fcputype", "fromsize",    "freq",           "teibai1",     "teibai2",
    "fcpuprog", "reswaittime", "fdispdebuginfo", "fdisptxinfo", "fdisprecinfo"};

std::string lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return s;
}

// Lines as the file reader cuts them, at LF; CRs at their end do not count (one goes at each
// reading, and values are read without them).
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> out;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(pos, end - pos);
        while (!line.empty() && line.back() == '\r') line.pop_back();
        out.push_back(std::move(line));
        pos = end + 1;
    }
    return out;
}

// A "key=value" line of one of the keys the updater writes (in whatever section).
bool ownsKey(const std::string& line) {
    const auto eq = line.find('=');
    if (eq == std::string::npos) return false;
    std::string key = line.substr(0, eq);
    const auto b = key.find_first_not_of(" \t\r");
    if (b == std::string::npos) return false;
    key = key.substr(b, key.find_last_not_of(" \t\r") - b + 1);
    return kOwnKeys.count(lower(key)) > 0;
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
    const IniFile loaded = IniFile::load(path);
    check(loaded.text() == IniFile::fromText(text).text());
    const LinkSettings link = readLinkSettings(loaded);
    WriterSettings writer = StartWriterSettings();
    check(saveSettings(QString::fromStdString(path), writer, WindowSettings{}, link));
    const IniFile after = IniFile::load(path);
    check(same(readLinkSettings(after), link));
    check(after.readInteger(kSection, "fCPUType", 0) == 5);

    // Every line except those of the updater's own keys is still there, in its order.
    const auto original = linesOf(text);
    const auto written = linesOf(after.text());
    std::size_t j = 0;
    for (const std::string& line : original) {
        if (ownsKey(line)) continue;
        while (j < written.size() && written[j] != line) ++j;
        check(j < written.size());
        ++j;
    }
    return 0;
}
