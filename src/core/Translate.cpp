#include "core/Translate.h"

#include <wx/intl.h>
#include <wx/translation.h>

std::string tr(const char* english)
{
    if (!wxTranslations::Get())
        return english;
    return wxGetTranslation(wxString::FromUTF8(english)).utf8_string();
}

std::string format1(const std::string& pattern, const std::string& value)
{
    auto pos = pattern.find("%s");
    if (pos == std::string::npos)
        return pattern;
    return pattern.substr(0, pos) + value + pattern.substr(pos + 2);
}

std::string formatN(const std::string& pattern, std::initializer_list<std::string> values)
{
    std::string result;
    std::size_t start = 0;
    for (const std::string& value : values) {
        auto pos = pattern.find("%s", start);
        if (pos == std::string::npos)
            break;
        result.append(pattern, start, pos - start);
        result += value;
        start = pos + 2;
    }
    result.append(pattern, start, std::string::npos);
    return result;
}

std::string fillNamed(const std::string& pattern,
                      std::initializer_list<std::pair<std::string, std::string>> values)
{
    std::string result;
    std::size_t pos = 0;
    while (pos < pattern.size()) {
        // The placeholder that starts first; at one place the longest name wins.
        std::size_t best = std::string::npos;
        const std::pair<std::string, std::string>* chosen = nullptr;
        for (const auto& entry : values) {
            if (entry.first.empty())
                continue;
            std::size_t at = pattern.find(entry.first, pos);
            if (at < best || (at == best && at != std::string::npos && entry.first.size() > chosen->first.size())) {
                best = at;
                chosen = &entry;
            }
        }
        if (!chosen || best == std::string::npos) {
            result.append(pattern, pos, std::string::npos);
            break;
        }
        result.append(pattern, pos, best - pos);
        result += chosen->second;
        pos = best + chosen->first.size();
    }
    return result;
}
