/*
 * Pads text to a width, repairs its encoding and cuts it into words. The functions share no state
 * and return new strings, so a result never depends on the life of its input.
 */
#include "core/Text.h"

#include <glib.h>

namespace Text {

std::string fillString(const std::string& text, std::size_t length)
{
    std::string result = text;
    while (result.size() < length) {
        // The left side gets its blank first, so an odd one lands there: "ab" filled to 5 bytes
        // becomes two blanks, "ab" and one blank.
        result = " " + result;
        if (result.size() < length)
            result += " ";
    }
    return result;
}

std::string Decode(const std::string& text)
{
    if (g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr))
        return text;
    gchar* valid = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
    std::string result(valid);
    g_free(valid);
    return result;
}

std::vector<std::string> words(std::string_view text, std::string_view separators)
{
    std::vector<std::string> found;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find_first_of(separators, start);
        if (end == std::string_view::npos)
            end = text.size();
        if (end > start)
            found.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
    return found;
}

}  // namespace Text
