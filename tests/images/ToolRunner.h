// Running the independent tools (srecord, python3-crcmod) and our own programs from the tests.
#pragma once

#include <QByteArray>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace pyx::test::image {

struct ToolResult {
    bool started = false;
    int exitCode = -1;
    std::string out;
    std::string err;
};

inline ToolResult runTool(const QString& program, const QStringList& args,
                          const QByteArray& input = {}) {
    QProcess p;
    p.start(program, args);
    ToolResult r;
    if (!p.waitForStarted(30000)) return r;
    r.started = true;
    if (!input.isEmpty()) p.write(input);
    p.closeWriteChannel();
    p.waitForFinished(120000);
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = p.readAllStandardOutput().toStdString();
    r.err = p.readAllStandardError().toStdString();
    return r;
}

// Debian's python with crcmod, the independent implementation of the CRCs.
inline const char* kPython = "/usr/bin/python3";

inline bool haveCrcmod() {
    static const bool have = [] {
        if (!std::filesystem::exists(kPython)) return false;
        return runTool(kPython, {"-c", "import crcmod.predefined"}).exitCode == 0;
    }();
    return have;
}

inline bool haveSrecord() {
    static const bool have = std::filesystem::exists("/usr/bin/srec_cat") &&
                             std::filesystem::exists("/usr/bin/srec_info");
    return have;
}

inline QString q(const std::string& s) {
    return QString::fromStdString(s);
}

inline void writeFile(const std::string& path, const std::string& contents) {
    FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(contents.data(), 1, contents.size(), f);
    std::fclose(f);
}

inline std::string readFile(const std::string& path) {
    std::string s;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        char buf[65536];
        std::size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
        std::fclose(f);
    }
    return s;
}

} // namespace pyx::test::image
