#include "ChipCommandLine.h"

#include "tcpip/PortNumber.h"

#include <algorithm>
#include <cctype>

namespace pyx::chip {

namespace {

std::string trimmed(const std::vector<std::string>& tokens, std::size_t n) {
    if (n < 1 || n > tokens.size()) return {};
    std::string t = tokens[n - 1];
    const auto notBlank = [](unsigned char c) { return !std::isspace(c); };
    t.erase(t.begin(), std::find_if(t.begin(), t.end(), notBlank));
    t.erase(std::find_if(t.rbegin(), t.rend(), notBlank).base(), t.end());
    return t;
}

// Token n (1-based) trimmed and in lower case; missing tokens read as empty text.
std::string examine(const std::vector<std::string>& tokens, std::size_t n) {
    std::string t = trimmed(tokens, n);
    for (char& c : t) c = char(std::tolower(static_cast<unsigned char>(c)));
    return t;
}

// Decimal text with an optional sign, as the conversion of the settings values takes it.
bool toInt(const std::string& text, int& out) {
    std::size_t i = 0;
    bool neg = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) neg = text[i++] == '-';
    if (i >= text.size()) return false;
    long long v = 0;
    for (; i < text.size(); ++i) {
        if (!std::isdigit(static_cast<unsigned char>(text[i]))) return false;
        v = v * 10 + (text[i] - '0');
        if (v > 2147483648LL) return false;
    }
    if (neg) v = -v;
    if (v > 2147483647LL) return false;
    out = int(v);
    return true;
}

bool isOption(const std::string& t, const char* word) {
    return t == word || t == std::string("-") + word;
}

} // namespace

ChipCommandLine ParseChipCommandLine(const std::vector<std::string>& tokens) {
    ChipCommandLine cl;
    const auto fail = [&](const std::string& text) {
        if (cl.error.empty()) cl.error = "'" + text + "' は有効な整数値ではありません。";
    };

    for (std::size_t n = 1; n <= 3; ++n)
        if (isOption(examine(tokens, n), "boot")) cl.rewrite = true;

    std::size_t comAt = 0;
    if (isOption(examine(tokens, 1), "com"))
        comAt = 1;
    else if (isOption(examine(tokens, 2), "com"))
        comAt = 2;
    if (comAt) {
        const std::string number = examine(tokens, comAt + 1);
        if (!number.empty()) {
            cl.comToken = number;
            if (number.front() == '/')
                cl.comToken = trimmed(tokens, comAt + 1); // a device path
            else if (!toInt(number, cl.comNumber))
                fail(number);
        }
    }

    std::size_t ipAt = 0;
    if (isOption(examine(tokens, 1), "ip"))
        ipAt = 1;
    else if (isOption(examine(tokens, 2), "ip"))
        ipAt = 2;
    if (ipAt) {
        cl.ipFound = true;
        int* targets[3] = {&cl.fTCPServer, &cl.TCPPort, &cl.TCPServPort};
        for (std::size_t i = 0; i < 3; ++i) {
            const std::string v = examine(tokens, ipAt + 1 + i);
            if (!toInt(v, *targets[i]))
                fail(v);
            else if (i > 0 && !pyx::IsPortNumber(*targets[i]) && cl.error.empty())
                cl.error = "'" + v + "' はポート番号の範囲（0～65535）外です。";
        }
        cl.TCPServAddr = examine(tokens, ipAt + 4);
        cl.automatic = !cl.TCPServAddr.empty();
    } else {
        cl.automatic = !examine(tokens, 2).empty();
    }
    return cl;
}

std::string ComPortDeviceName(const std::string& token, const std::vector<std::string>& devices,
                              bool windows) {
    if (windows) return "COM" + token;
    if (!token.empty() && token.front() == '/') return token;
    int n = 0;
    if (toInt(token, n) && n >= 1 && std::size_t(n) <= devices.size())
        return devices[std::size_t(n - 1)];
    return "COM" + token;
}

} // namespace pyx::chip
