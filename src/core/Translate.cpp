#include "core/Translate.h"

#include "core/Labelled.h"

#include <wx/intl.h>
#include <wx/translation.h>

std::string tr(const char* english)
{
    // Read-only look-up in the loaded catalogue: the batch calls this from its
    // worker thread while the window thread translates too. (wxGetTranslation
    // records every untranslated text in one shared set, which is not safe to
    // change from two threads at once.)
    const wxTranslations* translations = wxTranslations::Get();
    if (!translations)
        return english;
    const wxString* translated = translations->GetTranslatedString(wxString::FromUTF8(english));
    return translated ? translated->utf8_string() : std::string(english);
}

std::string trPlural(const char* singular, const char* plural, unsigned long n)
{
    const wxTranslations* translations = wxTranslations::Get();
    if (translations) {
        // The catalogue's plural rule picks the form (n is a count, never negative).
        const wxString* translated =
            translations->GetTranslatedString(wxString::FromUTF8(singular), static_cast<unsigned>(n));
        if (translated)
            return translated->utf8_string();
    }
    return n == 1 ? singular : plural;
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

std::string labelled(const std::string& label, const std::string& text)
{
    // TRANSLATORS: a label, a colon and what the label names, as in "Size: 2 MB".
    return formatN(tr("%s: %s"), {label, text});
}
