#include "ini/IniFile.h"

#include "text/Trim.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <limits>

namespace pyx {

namespace {

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

bool sameName(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

} // namespace

IniFile::Line IniFile::parse(std::string body, std::string end, const std::string& section) {
    Line line{std::move(body), std::move(end), section, {}, false};
    std::string_view view = line.body;
    if (view.substr(0, kUtf8Bom.size()) == kUtf8Bom) view.remove_prefix(kUtf8Bom.size());
    const std::string t = TrimBlanks(view);
    if (t.empty() || t.front() == ';') return line;
    if (t.front() == '[') {
        const auto close = t.find(']');
        if (close != std::string::npos) {
            line.heading = true;
            line.section = TrimBlanks(std::string_view(t).substr(1, close - 1));
        }
        return line;
    }
    const auto eq = t.find('=');
    if (eq != std::string::npos && eq > 0) line.key = TrimBlanks(std::string_view(t).substr(0, eq));
    return line;
}

IniFile IniFile::fromText(std::string_view bytes) {
    IniFile ini;
    std::string section;
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        std::size_t nl = bytes.find('\n', pos);
        std::string end = "\n";
        if (nl == std::string_view::npos) {
            nl = bytes.size();
            end.clear();
        }
        std::string body(bytes.substr(pos, nl - pos));
        if (!end.empty() && !body.empty() && body.back() == '\r') {
            body.pop_back();
            end = "\r\n";
        }
        pos = nl + 1;
        Line line = parse(std::move(body), std::move(end), section);
        section = line.section;
        ini.lines_.push_back(std::move(line));
    }
    return ini;
}

int IniFile::find(const std::string& section, const std::string& key) const {
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        if (!lines_[i].key.empty() && sameName(lines_[i].section, section) &&
            sameName(lines_[i].key, key))
            return int(i);
    }
    return -1;
}

std::optional<std::string> IniFile::value(const std::string& section,
                                          const std::string& key) const {
    const int i = find(section, key);
    if (i < 0) return std::nullopt;
    const std::string& body = lines_[std::size_t(i)].body;
    std::string v = TrimBlanks(std::string_view(body).substr(body.find('=') + 1));
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
        v = v.substr(1, v.size() - 2);
    return v;
}

std::optional<long long> IniFile::integer(const std::string& section,
                                          const std::string& key) const {
    const auto v = value(section, key);
    if (!v || v->empty()) return std::nullopt;
    const char* first = v->data();
    const char* last = v->data() + v->size();
    if (*first == '+' && last - first > 1 && first[1] != '-') ++first;
    long long out = 0;
    const auto [ptr, ec] = std::from_chars(first, last, out);
    if (ec != std::errc() || ptr != last) return std::nullopt;
    return out;
}

int IniFile::readInteger(const std::string& section, const std::string& key, int def) const {
    const auto v = integer(section, key);
    if (!v || *v < std::numeric_limits<int>::min() || *v > std::numeric_limits<int>::max())
        return def;
    return int(*v);
}

std::string IniFile::readString(const std::string& section, const std::string& key,
                                const std::string& def) const {
    const auto v = value(section, key);
    return v ? *v : def;
}

std::string IniFile::newLineEnd() const {
    for (const Line& l : lines_)
        if (!l.end.empty()) return l.end;
#ifdef _WIN32
    return "\r\n";
#else
    return "\n";
#endif
}

void IniFile::setValue(const std::string& section, const std::string& key,
                       const std::string& rawValue) {
    // A line feed inside the value would cut the file's lines differently.
    const std::string v = rawValue.substr(0, rawValue.find('\n'));
    const int i = find(section, key);
    if (i >= 0 && value(section, key) == v) return;
    // Blanks at the ends and enclosing quotes go inside a pair of quotes, so the value reads back
    // as it was written.
    const bool quote =
        !v.empty() &&
        (TrimBlanks(v).size() != v.size() ||
         (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()));
    const std::string stored = quote ? '"' + v + '"' : v;
    if (i >= 0) {
        std::string& body = lines_[std::size_t(i)].body;
        const auto eq = body.find('=');
        const auto valueAt = body.find_first_not_of(" \t", eq + 1);
        body = body.substr(0, valueAt == std::string::npos ? body.size() : valueAt) + stored;
        return;
    }
    const std::string end = newLineEnd();
    Line keyLine{key + "=" + stored, end, section, key, false};

    std::size_t heading = 0;
    while (heading < lines_.size() &&
           !(lines_[heading].heading && sameName(lines_[heading].section, section)))
        ++heading;
    if (heading < lines_.size()) {
        // After the last line of the section that is not blank.
        std::size_t last = heading;
        for (std::size_t j = heading + 1; j < lines_.size() && !lines_[j].heading; ++j)
            if (!TrimBlanks(lines_[j].body).empty()) last = j;
        if (lines_[last].end.empty()) lines_[last].end = end;
        keyLine.section = lines_[heading].section;
        lines_.insert(lines_.begin() + std::ptrdiff_t(last) + 1, std::move(keyLine));
        return;
    }
    if (!lines_.empty()) {
        if (lines_.back().end.empty()) lines_.back().end = end;
        if (!TrimBlanks(lines_.back().body).empty()) lines_.push_back(Line{"", end, {}, {}, false});
    }
    lines_.push_back(Line{"[" + section + "]", end, section, {}, true});
    lines_.push_back(std::move(keyLine));
}

std::string IniFile::text() const {
    std::string out;
    for (const Line& l : lines_) out += l.body + l.end;
    return out;
}

std::string SettingsNotKeptText(const std::string& path, const SettingsSave& result) {
    switch (result.fault) {
    case SettingsFault::None:
        return {};
    case SettingsFault::Unreadable:
        return "設定ファイルを読み込めないため、設定を保存しません（" + result.reason +
               "）: " + path;
    case SettingsFault::ReadOnly:
        return "設定ファイルが読み取り専用のため、設定を保存しません: " + path;
    case SettingsFault::WriteFailed:
        break;
    }
    return "設定ファイルに書き込めないため、設定を保存できませんでした（" + result.reason +
           "）: " + path;
}

std::string SettingsUnreadableText(const std::string& path, const std::string& reason) {
    return "設定ファイルを読み込めません（" + reason +
           "）。初期値で動作し、設定は保存しません: " + path;
}

} // namespace pyx
