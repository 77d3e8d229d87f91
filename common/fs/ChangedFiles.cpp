#include "fs/ChangedFiles.h"

#include <filesystem>
#include <fstream>
#include <iterator>

namespace pyx {

bool writeChangedFiles(const std::string& dir, const std::vector<NamedFile>& files,
                       std::string& error, const FileWriter& write) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) {
        error = "cannot create " + dir + ": " + ec.message();
        return false;
    }
    for (const auto& [name, contents] : files) {
        const fs::path path = fs::path(dir) / name;
        if (fs::is_regular_file(fs::symlink_status(path, ec))) {
            std::ifstream old(path, std::ios::binary);
            const std::string present((std::istreambuf_iterator<char>(old)), {});
            if (old && present == contents) continue;
        }
        if (write) {
            if (!write(path.string(), contents, error)) return false;
            continue;
        }
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(contents.data(), std::streamsize(contents.size()));
        out.close();
        if (!out) {
            error = "cannot write " + path.string();
            return false;
        }
    }
    return true;
}

} // namespace pyx
