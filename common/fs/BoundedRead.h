// Reading a file whose size nobody vouches for: a file given by a user or found on the disk may
// be a link to /dev/zero, a FIFO without a writer or simply huge. Every reader of such a file
// reads it through here, with a bound of its own that does not trust the size the file reports.
#pragma once

#include <cstddef>
#include <string>

namespace pyx {

// What a reader takes besides a regular file.
enum class FileKinds {
    RegularOnly, // a FIFO or a device (a link to /dev/zero) is refused at once
    Streams,     // a pipe or a device is read too, up to the bound (a list given as <(command))
};

enum class ReadOutcome { Read, Unreadable, TooLarge };

// Reads path into out, at most maxBytes. Unreadable when it cannot be read, is a folder or is not
// of the kinds asked for; TooLarge when it holds more than maxBytes (out is then empty). error
// gets a short reason for the user. A FIFO never blocks the open.
ReadOutcome ReadFileAtMost(const std::string& path, std::size_t maxBytes, std::string& out,
                    std::string& error, FileKinds kinds = FileKinds::RegularOnly);

// The number of lines of text (line feeds, plus a last line without one).
std::size_t CountLines(const std::string& text);

} // namespace pyx
