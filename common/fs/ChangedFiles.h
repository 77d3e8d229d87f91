// Writing a set of files into a folder, leaving alone those whose contents are already the same
// (so that a build does not redo what depends on them).
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace pyx {

// A file's name in its folder and its whole contents.
using NamedFile = std::pair<std::string, std::string>;

// Writes one file, its path and its whole contents; false with error set when it cannot.
using FileWriter =
    std::function<bool(const std::string& path, const std::string& contents, std::string& error)>;

// Writes files into dir (created when missing); false with error set when a file cannot be
// written. Only a regular file is read to compare; a link or a special file in a file's place is
// always written over. write writes each file: a program that writes where a user points it
// passes one that writes whole and never through a link; without it, a plain stream write, for
// the build's own outputs.
bool writeChangedFiles(const std::string& dir, const std::vector<NamedFile>& files,
                       std::string& error, const FileWriter& write = {});

} // namespace pyx
