// Finding the "ruvix" message catalogue the way GNU gettext looks for it, and
// installing a translator for it.
#include "core/Translate.h"
#include "core/Log.h"
#include "core/Paths.h"
#include "core/Text.h"
#include "core/Tools.h"
#include "core/Translator.h"

#include <libintl.h>

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace fs = std::filesystem;

namespace Translation {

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
    for (std::string lang : Text::words(value, ":")) {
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

std::string translationFolder()
{
    std::string folder = envValue("RUVIX_I18N");
    if (folder.empty())
        folder = (fs::path(Paths::application_path()) / "ruvix" / "i18n").string();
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

std::optional<Catalogue> findCatalogue()
{
    const std::string folder = translationFolder();
    for (const std::string& lang : candidateLanguages()) {
        fs::path mo = fs::path(folder) / lang / "LC_MESSAGES" / "ruvix.mo";
        std::error_code ec;
        if (fs::is_regular_file(mo, ec))
            return Catalogue{lang, mo.string()};
    }
    return std::nullopt;
}

// The system's catalogues that the translators read besides the program's:
// the names of languages, from the iso-codes package (none when it is missing).
constexpr const char* kSystemDomains[] = {"iso_639-3", "iso_639-2"};

class GettextTranslator final : public Translator {
public:
    explicit GettextTranslator(const Catalogue& catalogue)
    {
        // <folder>/<language>/LC_MESSAGES/ruvix.mo
        const fs::path folder = fs::path(catalogue.file).parent_path().parent_path().parent_path();
        bindtextdomain(kDomain, folder.c_str());
        bind_textdomain_codeset(kDomain, "UTF-8");
        for (const char* domain : kSystemDomains)
            bind_textdomain_codeset(domain, "UTF-8");
        // gettext follows LANGUAGE unless the locale of messages is the plain
        // "C" one; setting that locale also makes it forget what it looked up
        // in another language.
        setenv("LANGUAGE", catalogue.language.c_str(), 1);
        const char* current = std::setlocale(LC_MESSAGES, nullptr);
        const std::string messages = current ? current : "C";
        std::setlocale(LC_MESSAGES, messages == "C" || messages == "POSIX" ? "C.UTF-8" : messages.c_str());
    }

    std::optional<std::string> translate(const std::string& english) const override
    {
        return translateIn(kDomain, english);
    }

    std::optional<std::string> translatePlural(const std::string& singular, unsigned long n) const override
    {
        // gettext gives back the text it was given when it has no translation.
        const char* translated = dngettext(kDomain, singular.c_str(), singular.c_str(), n);
        if (translated == singular.c_str())
            return std::nullopt;
        return std::string(translated);
    }

    std::optional<std::string> translateIn(const char* domain, const std::string& english) const override
    {
        const char* translated = dgettext(domain, english.c_str());
        if (translated == english.c_str())
            return std::nullopt;
        return std::string(translated);
    }

private:
    static constexpr const char* kDomain = "ruvix";
};

}  // namespace

std::shared_ptr<const Translator> gettextTranslator(const Catalogue& catalogue)
{
    return std::make_shared<GettextTranslator>(catalogue);
}

void SetupTranslation(TranslatorMaker make)
{
    if (const std::optional<Catalogue> catalogue = findCatalogue()) {
        desktopSpeaks(catalogue->language);
        installTranslator(make(*catalogue), catalogue->language);
        return;
    }
    if (!Tools::jobChild())
        Log::debug("WARNING: ruvix is not available in your language (" + envValue("LANG") +
              "), please help us to translate it.");
    installTranslator(nullptr, {});
}

}  // namespace Translation
