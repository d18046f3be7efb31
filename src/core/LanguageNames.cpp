#include "core/LanguageNames.h"

#include "core/AsciiCase.h"
#include "core/Translator.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <map>

namespace {

constexpr const char* kTables = "/usr/share/iso-codes/json/";

struct Language {
    std::string name;    // in English, the key of the package's catalogue
    const char* domain;  // that catalogue
};

// Adds the two- and three-letter codes of one table (bibliographic "fre" and
// terminological "fra" alike); codes already known keep their name.
void addTable(std::map<std::string, Language>& languages, const std::string& standard)
{
    std::ifstream in(kTables + ("iso_" + standard + ".json"));
    if (!in)
        return;
    const nlohmann::json table = nlohmann::json::parse(in, nullptr, false);
    if (table.is_discarded() || !table.contains(standard) || !table[standard].is_array())
        return;
    const char* domain = standard == "639-3" ? "iso_639-3" : "iso_639-2";
    for (const nlohmann::json& entry : table[standard]) {
        if (!entry.is_object() || !entry.contains("name") || !entry["name"].is_string())
            continue;
        const std::string name = entry["name"];
        for (const char* key : {"alpha_2", "alpha_3", "bibliographic"})
            if (entry.contains(key) && entry[key].is_string())
                languages.emplace(entry[key].get<std::string>(), Language{name, domain});
    }
}

// The individual languages' table names them plainly ("Spanish", where the
// older table says "Spanish; Castilian"); the older one adds the codes of
// language groups.
const std::map<std::string, Language>& languages()
{
    static const std::map<std::string, Language> known = [] {
        std::map<std::string, Language> table;
        addTable(table, "639-3");
        addTable(table, "639-2");
        return table;
    }();
    return known;
}

std::string trimmed(const std::string& text)
{
    const std::size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

}  // namespace

std::string languageName(const std::string& given)
{
    // "en-US", "fr_CA": the language is the part before the region.
    const std::string code = asciiLower(trimmed(given.substr(0, given.find_first_of("-_"))));
    if (code.empty() || code == "und" || code == "zxx" || code == "mis")
        return {};
    const auto found = languages().find(code);
    if (found == languages().end())
        return trimmed(given);
    std::string name = found->second.name;
    if (const std::shared_ptr<const Translator> translator = currentTranslator())
        name = translator->translateIn(found->second.domain, name).value_or(name);
    // "Catalan; Valencian": the first of the names is the common one.
    return trimmed(name.substr(0, name.find(';')));
}
