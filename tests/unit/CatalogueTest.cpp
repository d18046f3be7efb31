// Every text the program translates has a translation in each of the five
// catalogues: a catalogue never lags behind the code.
#include "common/TestEnv.h"
#include "core/ChildProcess.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <vector>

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

const char* const kLanguages[] = {"ca", "en", "es", "fr", "sv"};

std::string catalogue(const std::string& lang)
{
    return std::string(RUVIX_SOURCE_DIR "/po/") + lang + ".po";
}

struct ToolRun {
    int status;
    std::string output;
};

ToolRun run(const std::vector<std::string>& args)
{
    ChildProcess tool(args);
    std::string output = tool.readAll();
    return {tool.wait(), output};
}

}  // namespace

// What xgettext finds in the code (also texts split over several lines or
// literals) is in every catalogue, translated and not fuzzy: msgcmp compares a
// template freshly made from the code with each catalogue.
TEST(Catalogues, CoverTheTemplateMadeFromTheCode)
{
    testenv::TempDir dir;
    const std::string pot = dir.file("ruvix.pot");
    ToolRun made = run({"bash", RUVIX_SOURCE_DIR "/scripts/update-pot.sh", pot});
    ASSERT_EQ(made.status, 0) << made.output;
    for (const char* lang : kLanguages) {
        ToolRun compared = run({"msgcmp", catalogue(lang), pot});
        EXPECT_EQ(compared.status, 0) << lang << ".po lacks texts of the code:\n" << compared.output;
    }
}

// No catalogue has a fuzzy or untranslated entry or a format that does not match.
TEST(Catalogues, AreCompleteAndPassTheChecks)
{
    for (const char* lang : kLanguages) {
        ToolRun checked = run({"msgfmt", "--check", "--statistics", "-o", "/dev/null", catalogue(lang)});
        EXPECT_EQ(checked.status, 0) << lang << ".po: " << checked.output;
        EXPECT_NE(checked.output.find("translated message"), std::string::npos) << checked.output;
        EXPECT_EQ(checked.output.find("fuzzy"), std::string::npos) << lang << ".po: " << checked.output;
        EXPECT_EQ(checked.output.find("untranslated"), std::string::npos) << lang << ".po: " << checked.output;
    }
}

TEST(Catalogues, EveryTranslatedTextIsInEveryCatalogue)
{
    const std::set<std::string> texts = translatedTexts();
    ASSERT_GT(texts.size(), 40u);
    for (const char* lang : kLanguages) {
        const std::string po = testenv::readFile(catalogue(lang));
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
    for (const char* lang : kLanguages)
        EXPECT_TRUE(fs::is_regular_file(std::string(RUVIX_DATA_DIR "/i18n/") + lang + "/LC_MESSAGES/ruvix.mo"))
            << lang;
}
