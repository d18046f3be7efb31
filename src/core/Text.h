#pragma once
// Small conversions of text for the log and the window.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace Text {

// The text centred in blanks to at least length bytes (a page's title).
std::string fillString(const std::string& text, std::size_t length);
// The text as valid UTF-8: a byte that is no UTF-8 becomes a replacement character.
std::string Decode(const std::string& text);
// The words of a text: the runs between any of the separators, empty runs left out.
std::vector<std::string> words(std::string_view text, std::string_view separators);

}  // namespace Text
