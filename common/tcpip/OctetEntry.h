// A dotted address typed or pasted into the IP octet edits. The edits are four boxes, but people
// type "192.168.0.9" in one go or paste it from elsewhere: a dot moves on to the next box, and a
// whole address fills all four.
#pragma once

#include <array>
#include <optional>
#include <string>

namespace pyx {

struct OctetEntry {
    enum class Kind {
        Plain,   // no dot: the box takes the text as a number, as it always does
        Refused, // not an address or a part of one: the boxes stay as they were
        Taken,   // values go into the boxes, and editing goes on in box `focus`
    };
    Kind kind = Kind::Plain;
    std::array<std::optional<int>, 4> values{}; // new value per box, 0-based
    int focus = 0;
};

// text: what box (0..3) would hold after the typing or pasting. A whole address ("127.0.0.9")
// fills all four boxes wherever it went in; the dot-separated parts of anything shorter go into
// this box and the ones after it ("10.1" in the second box gives 10 there and 1 in the third), and
// a dot at the end moves on to the next box. Parts are decimal numbers from 0 to 255; blanks
// around the text are ignored.
OctetEntry EnterOctetText(int box, const std::string& text);

} // namespace pyx
