#include "fs/BoundedRead.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

// mingw-w64 has <unistd.h> too, but neither O_NONBLOCK nor fcntl: Windows takes the standard
// library's files.
#if __has_include(<unistd.h>) && !defined(_WIN32)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#define PYX_POSIX_FILES 1
#else
#include <filesystem>
#include <fstream>
#endif

namespace pyx {

namespace {

std::string tooLarge(std::size_t maxBytes) {
    return "ファイルが大きすぎます（" + std::to_string(maxBytes) + " バイトまで）";
}

} // namespace

#ifdef PYX_POSIX_FILES

ReadOutcome ReadFileAtMost(const std::string& path, std::size_t maxBytes, std::string& out,
                    std::string& error, FileKinds kinds) {
    out.clear();
    // Opened without blocking, so that a FIFO with no writer does not hang the program.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = errno == EACCES ? "読み取りの権限がありません"
                : errno == ENOENT ? "ファイルがありません"
                                  : std::strerror(errno);
        return ReadOutcome::Unreadable;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        ::close(fd);
        error = "フォルダです";
        return ReadOutcome::Unreadable;
    }
    if (!S_ISREG(st.st_mode)) {
        if (kinds == FileKinds::RegularOnly) {
            ::close(fd);
            error = "通常のファイルではありません";
            return ReadOutcome::Unreadable;
        }
        // A pipe is read as it comes; one with no writer ends at once.
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    }
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            error = std::string("読み込み中にエラーが発生しました（") + std::strerror(errno) + "）";
            ::close(fd);
            out.clear();
            return ReadOutcome::Unreadable;
        }
        if (n == 0) break;
        if (out.size() + std::size_t(n) > maxBytes) {
            ::close(fd);
            out.clear();
            error = tooLarge(maxBytes);
            return ReadOutcome::TooLarge;
        }
        out.append(buf, std::size_t(n));
    }
    ::close(fd);
    return ReadOutcome::Read;
}

#else

ReadOutcome ReadFileAtMost(const std::string& path, std::size_t maxBytes, std::string& out,
                    std::string& error, FileKinds kinds) {
    out.clear();
    // The path is UTF-8 text; a plain char path would be taken in the Windows code page.
    const std::filesystem::path name(std::u8string(path.begin(), path.end()));
    std::error_code ec;
    const auto status = std::filesystem::status(name, ec);
    if (std::filesystem::is_directory(status)) {
        error = "フォルダです";
        return ReadOutcome::Unreadable;
    }
    if (kinds == FileKinds::RegularOnly && std::filesystem::exists(status) &&
        !std::filesystem::is_regular_file(status)) {
        error = "通常のファイルではありません";
        return ReadOutcome::Unreadable;
    }
    std::ifstream in(name, std::ios::binary);
    if (!in) {
        error = "ファイルを開けません";
        return ReadOutcome::Unreadable;
    }
    char buf[65536];
    while (in.read(buf, sizeof buf) || in.gcount() > 0) {
        if (out.size() + std::size_t(in.gcount()) > maxBytes) {
            out.clear();
            error = tooLarge(maxBytes);
            return ReadOutcome::TooLarge;
        }
        out.append(buf, std::size_t(in.gcount()));
    }
    if (in.bad()) {
        out.clear();
        error = "読み込み中にエラーが発生しました";
        return ReadOutcome::Unreadable;
    }
    return ReadOutcome::Read;
}

#endif

std::size_t CountLines(const std::string& text) {
    const std::size_t feeds = std::size_t(std::count(text.begin(), text.end(), '\n'));
    return feeds + (!text.empty() && text.back() != '\n' ? 1 : 0);
}

} // namespace pyx
