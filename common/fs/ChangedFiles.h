// Writing a set of files into a folder, leaving alone those whose contents are already the same
// (so that a build does not redo what depends on them).
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace pyx {

// A file's name in its folder and its whole contents.
using NamedFile = std::pair<std::string, std::string>;

// Writes files into dir (created when missing); false with error set when a file cannot be
// written.
bool writeChangedFiles(const std::string& dir, const std::vector<NamedFile>& files,
                       std::string& error);

} // namespace pyx
