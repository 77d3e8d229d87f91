// A small INI text file: sections of "key=value" lines. Reading keeps every line of the file,
// so writing a key changes only that key's line and leaves the rest of the file as it was.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace pyx::updater {

class IniFile {
public:
    // Reads the file; a missing or unreadable file gives an empty one.
    static IniFile load(const std::string& path);
    static IniFile fromText(const std::string& text);

    std::optional<std::string> value(const std::string& section, const std::string& key) const;
    // A decimal integer (blanks around it allowed), else the default.
    int readInteger(const std::string& section, const std::string& key, int def) const;
    std::string readString(const std::string& section, const std::string& key,
                           const std::string& def) const;

    // Replaces the key's value, or adds the key at the end of its section (and the section at
    // the end of the file).
    void setValue(const std::string& section, const std::string& key, const std::string& value);
    void writeInteger(const std::string& section, const std::string& key, long long v) {
        setValue(section, key, std::to_string(v));
    }

    std::string text() const;
    // Writes the whole file; false when it cannot be written.
    bool save(const std::string& path) const;

private:
    struct Line {
        std::string raw;
        std::string section; // the section this line belongs to
        std::string key;     // empty unless the line is "key=value"
    };
    // Index of the line holding the key, or -1. Section and key names ignore case.
    int find(const std::string& section, const std::string& key) const;
    std::vector<Line> lines_;
};

} // namespace pyx::updater
