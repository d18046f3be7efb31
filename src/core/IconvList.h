#pragma once
// The character sets that `iconv -l` lists, grouped for the encoding chooser
// of the subtitles pages: sorted by byte value, grouped under the upper-cased
// first character, "#" for names that start with a digit.

#include <optional>
#include <string>
#include <vector>

namespace IconvList {

struct Group {
    std::string heading;             // "#", "A", "B", ...
    std::vector<std::string> names;  // in listing order
    bool operator==(const Group&) const = default;
};

// Groups the output of `iconv -l` (one name per line, slashes removed).
// Names shorter than two characters are left out; a group takes only the
// names that directly follow its heading in byte order, so lower-case names
// start groups of their own after every upper-case one.
std::vector<Group> groupEncodings(const std::string& output);

// The output of `iconv -l`, or nothing when iconv is not installed.
std::optional<std::string> listEncodings();

// The encodings most subtitle files use, offered first, among those listed.
std::vector<std::string> commonEncodings(const std::vector<Group>& groups);

}  // namespace IconvList
