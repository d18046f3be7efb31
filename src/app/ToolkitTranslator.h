#pragma once
// The program's translator: the catalogues as the window toolkit loads them,
// so that its own texts (the stock labels: Yes, No, Close...) and the
// program's come from the same place. It needs no display.

#include "core/Translator.h"

class ToolkitTranslator final : public Translator {
public:
    std::optional<std::string> translate(const std::string& english) const override;
    std::optional<std::string> translatePlural(const std::string& singular, unsigned long n) const override;
    std::optional<std::string> translateIn(const char* domain, const std::string& english) const override;

    // Loads the toolkit's catalogues for the one already found and makes
    // them the toolkit's.
    static std::shared_ptr<const Translator> make(const Translation::Catalogue& catalogue);
};

namespace Ruvix {

// Installs the program's translator for the user's language (texts stay
// English, the toolkit's too, when there is no catalogue for it).
void setupTranslation();

}  // namespace Ruvix
