// Installing the "ruvix" message catalogue the way GNU gettext looks for it.
#include "core/Globals.h"

#include <wx/arrstr.h>
#include <wx/translation.h>

#include <cstdlib>
#include <filesystem>

namespace fs = std::filesystem;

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

// Loads the one catalogue file already found, without needing an application object.
class CatalogueLoader : public wxTranslationsLoader {
public:
    CatalogueLoader(std::string path, std::string lang) : path_(std::move(path)), lang_(std::move(lang)) {}
    wxMsgCatalog* LoadCatalog(const wxString& domain, const wxString&) override
    {
        return wxMsgCatalog::CreateFromFile(wxString::FromUTF8(path_), domain);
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
        translations->AddCatalog("ruvix");
        wxTranslations::Set(translations.release());  // wxWidgets owns it from here
        return;
    }
    if (!jobChild())
        debug("WARNING: ruvix is not available in your language (" + envValue("LANG") +
              "), please help us to translate it.");
    wxTranslations::Set(nullptr);
}

}  // namespace Globals
