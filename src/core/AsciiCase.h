#pragma once
// Letters A-Z made small, every other byte left as it is: for names, keys,
// extensions and tool messages, whatever the locale (UTF-8 text keeps its bytes).

#include <string>
#include <string_view>

inline std::string asciiLower(std::string_view text)
{
    std::string result(text);
    for (char& c : result)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return result;
}
