// What a settings file keeps across a save: every line that is not one of the program's own keys,
// byte for byte and in its order. Used by the settings tests and fuzz targets of both programs.
#pragma once

#include <string>
#include <vector>

namespace pyx::test {

// The lines of a file with their ends, cut at LF.
inline std::vector<std::string> linesOf(const std::string& bytes) {
    std::vector<std::string> out;
    for (std::size_t pos = 0; pos < bytes.size();) {
        const std::size_t nl = bytes.find('\n', pos);
        const std::size_t end = nl == std::string::npos ? bytes.size() : nl + 1;
        out.push_back(bytes.substr(pos, end - pos));
        pos = end;
    }
    return out;
}

// Whether the line holds one of the keys (names in lower case), in any section and spelling.
inline bool ownKeyLine(const std::string& line, const std::vector<std::string>& ownLowerCase) {
    const auto eq = line.find('=');
    if (eq == std::string::npos) return false;
    std::string key;
    for (char c : line.substr(0, eq))
        if (c != ' ' && c != '\t' && c != '\r')
            key += char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    if (key.rfind("\xEF\xBB\xBF", 0) == 0) key.erase(0, 3);
    for (const std::string& k : ownLowerCase)
        if (key == k) return true;
    return false;
}

// Every line of before that does not hold one of the keys is in after, in the same order (a last
// line without its end may have gained one).
inline bool keepsOtherLines(const std::string& before, const std::string& after,
                            const std::vector<std::string>& ownLowerCase) {
    const auto written = linesOf(after);
    std::size_t j = 0;
    for (const std::string& line : linesOf(before)) {
        if (ownKeyLine(line, ownLowerCase)) continue;
        while (j < written.size() && written[j] != line && written[j] != line + "\n" &&
               written[j] != line + "\r\n")
            ++j;
        if (j == written.size()) return false;
        ++j;
    }
    return true;
}

inline const std::vector<std::string> kChipKeys = {"comport",       "comspeed",   "parity",
                                                   "interfacetype", "tcpport",    "ftcpserver",
                                                   "tcpservport",   "tcpservaddr"};
inline const std::vector<std::string> kUpdaterKeys = {
    "port",     "baudrate",    "paritybits",     "flowcont",    "bpsmode",
    "bpsspeed", "tcpport",     "ftcpserver",     "tcpservport", "tcpservaddr",
    "fcputype", "fromsize",    "freq",           "teibai1",     "teibai2",
    "fcpuprog", "reswaittime", "fdispdebuginfo", "fdisptxinfo", "fdisprecinfo"};

} // namespace pyx::test
