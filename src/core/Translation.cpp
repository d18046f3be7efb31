// Installing the "ruvix" message catalogue the way GNU gettext looks for it.
#include "core/Globals.h"
#include "core/Translate.h"

#include <wx/arrstr.h>
#include <wx/translation.h>

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

std::string& languageInUse()
{
    static std::string language;
    return language;
}

}  // namespace

std::string catalogueLanguage()
{
    return languageInUse();
}

namespace Globals {

namespace {

std::string envValue(const char* name)
{
    const char* v = std::getenv(name);
    return v ? v : "";
}

// The languages to try, in order: the first of LANGUAGE (a ":" list), LC_ALL,
// LC_MESSAGES and LANG that is set; each in its full and shortened forms.
std::vector<std::string> candidateLanguages()
{
    std::string value;
    for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
        value = envValue(name);
        if (!value.empty())
            break;
    }
    std::vector<std::string> result;
    std::size_t start = 0;
    while (start <= value.size()) {
        std::size_t end = value.find(':', start);
        if (end == std::string::npos)
            end = value.size();
        std::string lang = value.substr(start, end - start);
        start = end + 1;
        if (lang.empty())
            continue;
        result.push_back(lang);
        // es_ES.UTF-8@euro -> es_ES.UTF-8 -> es_ES -> es
        for (char sep : {'@', '.', '_'}) {
            auto pos = lang.find(sep);
            if (pos != std::string::npos) {
                lang = lang.substr(0, pos);
                result.push_back(lang);
            }
        }
    }
    return result;
}

// Loads the one catalogue file already found, without needing an application
// object; the toolkit's own catalogue (its stock labels: Yes, No, Close...)
// comes from the system's message folder in the same language.
class CatalogueLoader : public wxTranslationsLoader {
public:
    CatalogueLoader(std::string path, std::string lang) : path_(std::move(path)), lang_(std::move(lang)) {}
    wxMsgCatalog* LoadCatalog(const wxString& domain, const wxString&) override
    {
        if (domain == "ruvix")
            return wxMsgCatalog::CreateFromFile(wxString::FromUTF8(path_), domain);
        // es_ES.UTF-8 -> es_ES -> es
        std::string lang = lang_;
        for (;;) {
            const fs::path mo = fs::path("/usr/share/locale") / lang / "LC_MESSAGES" / (domain.utf8_string() + ".mo");
            std::error_code ec;
            if (fs::is_regular_file(mo, ec))
                return wxMsgCatalog::CreateFromFile(wxString::FromUTF8(mo.string()), domain);
            const std::size_t cut = lang.find_last_of("@._");
            if (cut == std::string::npos)
                return nullptr;
            lang.erase(cut);
        }
    }
    wxArrayString GetAvailableTranslations(const wxString&) const override
    {
        wxArrayString result;
        result.push_back(wxString::FromUTF8(lang_));
        return result;
    }

private:
    std::string path_;
    std::string lang_;
};

std::string translationFolder()
{
    std::string folder = envValue("RUVIX_I18N");
    if (folder.empty())
        folder = (fs::path(application_path()) / "ruvix" / "i18n").string();
    std::error_code ec;
    if (fs::is_directory(folder, ec))
        return folder;
    return "/usr/share/locale";  // the system's default message folder
}

// The desktop toolkit translates its own texts (the stock buttons, the file
// chooser) through the C library's gettext, which follows LANGUAGE only when
// the locale of messages is not the plain "C" one. A user whose language has
// no generated locale still gets them in that language.
void desktopSpeaks(const std::string& lang)
{
    if (lang == "en" || lang.rfind("en_", 0) == 0)
        return;
    setenv("LANGUAGE", lang.c_str(), 0);
    const char* current = std::setlocale(LC_MESSAGES, "");
    if (!current || std::strcmp(current, "C") == 0 || std::strcmp(current, "POSIX") == 0)
        std::setlocale(LC_MESSAGES, "C.UTF-8");
    // A locale of its own is set for messages only: numbers and dates keep theirs.
}

}  // namespace

void SetupTranslation()
{
    const std::string folder = translationFolder();
    for (const std::string& lang : candidateLanguages()) {
        fs::path mo = fs::path(folder) / lang / "LC_MESSAGES" / "ruvix.mo";
        std::error_code ec;
        if (!fs::is_regular_file(mo, ec))
            continue;
        auto translations = std::make_unique<wxTranslations>();
        translations->SetLoader(new CatalogueLoader(mo.string(), lang));  // owned by translations
        translations->SetLanguage(wxString::FromUTF8(lang));
        translations->AddStdCatalog();
        translations->AddCatalog("ruvix");
        // The names of languages, from the system's iso-codes package (none when it is missing).
        translations->AddCatalog("iso_639-3");
        translations->AddCatalog("iso_639-2");
        wxTranslations::Set(translations.release());  // wxWidgets owns it from here
        desktopSpeaks(lang);
        languageInUse() = lang;
        return;
    }
    if (!jobChild())
        debug("WARNING: ruvix is not available in your language (" + envValue("LANG") +
              "), please help us to translate it.");
    wxTranslations::Set(nullptr);
    languageInUse().clear();
}

}  // namespace Globals
