// Every text the program translates has a translation in each of the five
// catalogues: a catalogue never lags behind the code.
#include "common/TestEnv.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <set>

namespace fs = std::filesystem;

namespace {

// The C++ string literal of tr("...") (code below the windows) and _("...")
// (the windows) as the po file writes it (same escapes).
std::set<std::string> translatedTexts()
{
    std::set<std::string> texts;
    const std::regex call(R"re(\b(?:tr|_)\("((?:[^"\\]|\\.)*)"\))re");
    for (const auto& entry : fs::recursive_directory_iterator(RUVIX_SOURCE_DIR "/src")) {
        const auto ext = entry.path().extension();
        if (ext != ".cpp" && ext != ".h")
            continue;
        const std::string code = testenv::readFile(entry.path().string());
        for (std::sregex_iterator it(code.begin(), code.end(), call), end; it != end; ++it)
            texts.insert((*it)[1].str());
    }
    return texts;
}

}  // namespace

TEST(Catalogues, EveryTranslatedTextIsInEveryCatalogue)
{
    const std::set<std::string> texts = translatedTexts();
    ASSERT_GT(texts.size(), 40u);
    for (const char* lang : {"ca", "en", "es", "fr", "sv"}) {
        const std::string po = testenv::readFile(std::string(RUVIX_SOURCE_DIR "/po/") + lang + ".po");
        for (const std::string& text : texts) {
            const std::string entry = "msgid \"" + text + "\"\nmsgstr \"";
            auto pos = po.find(entry);
            ASSERT_NE(pos, std::string::npos) << lang << ".po lacks: " << text;
            EXPECT_NE(po.at(pos + entry.size()), '"') << lang << ".po has no translation for: " << text;
        }
    }
}

TEST(Catalogues, AreCompiledIntoTheDataFolder)
{
    for (const char* lang : {"ca", "en", "es", "fr", "sv"})
        EXPECT_TRUE(fs::is_regular_file(std::string(RUVIX_DATA_DIR "/i18n/") + lang + "/LC_MESSAGES/ruvix.mo"))
            << lang;
}
