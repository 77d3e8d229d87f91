// An INI settings file kept line by line: "[section]" headings, "key=value" lines, comments and
// anything else. Writing a key changes that key's line only; every other byte of the file
// (comments, unknown sections and keys, their order, line ends, bytes in any code page) stays as
// it was. Both programs keep their settings through it. The text is pyxcore's; load, save and
// UpdateSettingsFile reach the disk through Qt and are pyxcommon's (ini/IniFileAccess.cpp).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pyx {

class IniFile {
public:
    // The file's bytes; a file that does not exist gives an empty one. A file that exists but
    // cannot be read gives an empty one with readable() false and the reason in readError().
    static IniFile load(const std::string& path);
    static IniFile fromText(std::string_view bytes);

    bool readable() const { return readError_.empty(); }
    const std::string& readError() const { return readError_; }

    // The first "key=value" line of the key in the section (names ignore ASCII case): its value
    // without the blanks around it and without one pair of enclosing quotes.
    std::optional<std::string> value(const std::string& section, const std::string& key) const;
    // A decimal integer with an optional sign, else nothing.
    std::optional<long long> integer(const std::string& section, const std::string& key) const;
    // The value as an int, or def when it is missing or not an integer of that range.
    int readInteger(const std::string& section, const std::string& key, int def) const;
    std::string readString(const std::string& section, const std::string& key,
                           const std::string& def) const;

    // Replaces the value of the key's first line (a line whose value reads the same stays as it
    // is), or adds the key after the last line of its section, or the section with the key at
    // the end of the file. New lines end as the file's first line does.
    void setValue(const std::string& section, const std::string& key, const std::string& value);
    void writeInteger(const std::string& section, const std::string& key, long long v) {
        setValue(section, key, std::to_string(v));
    }

    // The file's bytes.
    std::string text() const;
    // Replaces the file with text() through a temporary file beside it, so that the file is
    // either the old or the new one whatever happens. False with the reason when it fails.
    bool save(const std::string& path, std::string* error = nullptr) const;

private:
    struct Line {
        std::string body;    // the line without its end
        std::string end;     // "\r\n", "\n" or "" (the last line of a file without a final end)
        std::string section; // the section the line belongs to
        std::string key;     // the key of a "key=value" line, else empty
        bool heading = false;
    };
    static Line parse(std::string body, std::string end, const std::string& section);
    int find(const std::string& section, const std::string& key) const;
    std::string newLineEnd() const;

    std::vector<Line> lines_;
    std::string readError_;
};

// Why a settings file was not written.
enum class SettingsFault {
    None,
    Unreadable, // it exists but could not be read: writing it would lose what it holds
    ReadOnly,   // it exists and is read-only
    WriteFailed // it could not be created or replaced (folder read-only or missing, disk full)
};

struct SettingsSave {
    SettingsFault fault = SettingsFault::None;
    std::string reason;   // what the system said, in words for the log
    bool written = false; // false also when nothing had changed
    explicit operator bool() const { return fault == SettingsFault::None; }
};

// Reads the settings file again, sets the program's keys through setKeys and writes it back
// when its bytes changed. Never writes a file that could not be read or that is read-only (also
// for an administrator: a file without any write permission counts as read-only).
SettingsSave UpdateSettingsFile(const std::string& path,
                                const std::function<void(IniFile&)>& setKeys);

// The log line of a settings file that was not written: what happened, why, and where.
std::string SettingsNotKeptText(const std::string& path, const SettingsSave& result);
// The log line of a settings file that exists but cannot be read at start.
std::string SettingsUnreadableText(const std::string& path, const std::string& reason);

} // namespace pyx
