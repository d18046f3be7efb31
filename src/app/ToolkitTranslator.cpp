#include "app/ToolkitTranslator.h"

#include <wx/arrstr.h>
#include <wx/translation.h>

#include <filesystem>

namespace fs = std::filesystem;

namespace {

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

std::optional<std::string> utf8(const wxString* translated)
{
    if (!translated)
        return std::nullopt;
    return translated->utf8_string();
}

}  // namespace

// Read-only look-ups in the loaded catalogues: the batch translates from its
// worker thread while the window thread translates too. (wxGetTranslation
// records every untranslated text in one shared set, which is not safe to
// change from two threads at once.)
std::optional<std::string> ToolkitTranslator::translate(const std::string& english) const
{
    const wxTranslations* translations = wxTranslations::Get();
    if (!translations)
        return std::nullopt;
    return utf8(translations->GetTranslatedString(wxString::FromUTF8(english)));
}

std::optional<std::string> ToolkitTranslator::translatePlural(const std::string& singular, unsigned long n) const
{
    const wxTranslations* translations = wxTranslations::Get();
    if (!translations)
        return std::nullopt;
    return utf8(translations->GetTranslatedString(wxString::FromUTF8(singular), static_cast<unsigned>(n)));
}

std::optional<std::string> ToolkitTranslator::translateIn(const char* domain, const std::string& english) const
{
    const wxTranslations* translations = wxTranslations::Get();
    if (!translations)
        return std::nullopt;
    return utf8(translations->GetTranslatedString(wxString::FromUTF8(english), domain));
}

std::shared_ptr<const Translator> ToolkitTranslator::make(const Translation::Catalogue& catalogue)
{
    auto translations = std::make_unique<wxTranslations>();
    translations->SetLoader(new CatalogueLoader(catalogue.file, catalogue.language));  // owned by translations
    translations->SetLanguage(wxString::FromUTF8(catalogue.language));
    translations->AddStdCatalog();
    translations->AddCatalog("ruvix");
    // The names of languages, from the system's iso-codes package (none when it is missing).
    translations->AddCatalog("iso_639-3");
    translations->AddCatalog("iso_639-2");
    wxTranslations::Set(translations.release());  // wxWidgets owns it from here
    return std::make_shared<ToolkitTranslator>();
}

namespace Ruvix {

void setupTranslation()
{
    wxTranslations::Set(nullptr);
    Translation::SetupTranslation(ToolkitTranslator::make);
}

}  // namespace Ruvix
