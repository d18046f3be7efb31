#pragma once
// Where tr(), trPlural() and languageName() find their translations: the
// translator installed for the user's language. The program installs one
// that reads the catalogues through the window toolkit (whose own texts come
// from them too); code without the toolkit gets one of GNU gettext's.

#include <memory>
#include <optional>
#include <string>

class Translator {
public:
    virtual ~Translator() = default;
    // The program's catalogue's text for `english`; none when it has none.
    virtual std::optional<std::string> translate(const std::string& english) const = 0;
    // The form of a counted text for n by the catalogue's plural rule; none
    // when the catalogue has no such text.
    virtual std::optional<std::string> translatePlural(const std::string& singular, unsigned long n) const = 0;
    // The text for `english` in a catalogue of the system's ("iso_639-3").
    virtual std::optional<std::string> translateIn(const char* domain, const std::string& english) const = 0;
};

// Puts `translator` in charge of the texts, for the catalogue of `language`
// ("fr", "es_ES"...); none leaves them English. Any thread may translate
// meanwhile.
void installTranslator(std::shared_ptr<const Translator> translator, const std::string& language);

// The translator in charge, none when texts stay English.
std::shared_ptr<const Translator> currentTranslator();

namespace Translation {

// The program's catalogue in the user's language: the first language of
// LANGUAGE, LC_ALL, LC_MESSAGES or LANG (whichever is set first) that has one,
// in its full or shortened form ("es_ES.UTF-8", "es_ES", "es").
struct Catalogue {
    std::string language;
    std::string file;  // <folder>/<language>/LC_MESSAGES/ruvix.mo
};

using TranslatorMaker = std::shared_ptr<const Translator> (*)(const Catalogue&);

// GNU gettext's translator of a catalogue, also for the system's catalogues
// in the same language. It sets LANGUAGE to the catalogue's language, which
// gettext follows.
std::shared_ptr<const Translator> gettextTranslator(const Catalogue& catalogue);

// Finds the catalogue in the user's language and installs the translator
// that `make` makes of it; without a catalogue, texts stay English (and the
// log says so).
void SetupTranslation(TranslatorMaker make = gettextTranslator);

}  // namespace Translation
