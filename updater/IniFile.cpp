#include "IniFile.h"
#include "text/Trim.h"

#include <QFile>
#include <QSaveFile>

#include <algorithm>
#include <cctype>
#include <charconv>

namespace pyx::updater {

namespace {

std::string trim(const std::string& s) {
    return TrimBlanks(s);
}

bool sameName(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

} // namespace

IniFile IniFile::fromText(const std::string& text) {
    IniFile ini;
    std::string section;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        std::string raw = text.substr(pos, end - pos);
        if (!raw.empty() && raw.back() == '\r') raw.pop_back();
        pos = end + 1;

        Line line{raw, section, {}};
        const std::string t = trim(raw);
        if (t.size() >= 2 && t.front() == '[' && t.back() == ']') {
            section = trim(t.substr(1, t.size() - 2));
            line.section = section;
        } else if (!t.empty() && t.front() != ';') {
            const auto eq = t.find('=');
            if (eq != std::string::npos && eq > 0) line.key = trim(t.substr(0, eq));
        }
        ini.lines_.push_back(std::move(line));
    }
    return ini;
}

IniFile IniFile::load(const std::string& path) {
    QFile f(QString::fromStdString(path));
    if (!f.open(QIODevice::ReadOnly)) return {};
    return fromText(f.readAll().toStdString());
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
    const std::string& raw = lines_[std::size_t(i)].raw;
    return trim(raw.substr(raw.find('=') + 1));
}

int IniFile::readInteger(const std::string& section, const std::string& key, int def) const {
    const auto v = value(section, key);
    if (!v || v->empty()) return def;
    const char* first = v->data();
    const char* last = v->data() + v->size();
    if (*first == '+') ++first;
    int out = 0;
    const auto [ptr, ec] = std::from_chars(first, last, out);
    if (ec != std::errc() || ptr != last) return def;
    return out;
}

std::string IniFile::readString(const std::string& section, const std::string& key,
                                const std::string& def) const {
    const auto v = value(section, key);
    return v ? *v : def;
}

void IniFile::setValue(const std::string& section, const std::string& key,
                       const std::string& value) {
    const int i = find(section, key);
    if (i >= 0) {
        lines_[std::size_t(i)].raw = lines_[std::size_t(i)].key + "=" + value;
        return;
    }
    // After the last non-blank line of the section, or a new section at the end.
    int last = -1;
    for (std::size_t j = 0; j < lines_.size(); ++j) {
        if (sameName(lines_[j].section, section) && !trim(lines_[j].raw).empty()) last = int(j);
    }
    Line line{key + "=" + value, section, key};
    if (last < 0) {
        if (!lines_.empty() && !trim(lines_.back().raw).empty())
            lines_.push_back(Line{"", lines_.back().section, {}});
        lines_.push_back(Line{"[" + section + "]", section, {}});
        lines_.push_back(std::move(line));
    } else {
        lines_.insert(lines_.begin() + last + 1, std::move(line));
    }
}

std::string IniFile::text() const {
    std::string out;
    for (const auto& l : lines_) out += l.raw + "\n";
    return out;
}

bool IniFile::save(const std::string& path) const {
    QSaveFile f(QString::fromStdString(path));
    if (!f.open(QIODevice::WriteOnly)) return false;
    const std::string t = text();
    if (f.write(t.data(), qint64(t.size())) != qint64(t.size())) return false;
    return f.commit();
}

} // namespace pyx::updater
