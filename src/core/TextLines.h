#pragma once
// The lines of a tool's output, as views into the text (no copies). A last
// line without a line feed counts; a trailing line feed adds no empty line.

#include <string_view>
#include <vector>

namespace TextLines {

inline std::vector<std::string_view> split(std::string_view text)
{
    std::vector<std::string_view> result;
    while (!text.empty()) {
        std::size_t end = text.find('\n');
        result.push_back(text.substr(0, end));
        if (end == std::string_view::npos)
            break;
        text.remove_prefix(end + 1);
    }
    return result;
}

} // namespace TextLines
