#include "core/Translate.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(Translate, FillNamedFillsEachPlaceholderOnceInOnePass)
{
    struct Case {
        std::string pattern;
        std::string file;
        std::string version;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"%(file)s is version %(version)s", "/v/a.dpg", "3", "/v/a.dpg is version 3"},
        // Translations may put the placeholders in another order or twice.
        {"version %(version)s: %(file)s (%(file)s)", "a", "2", "version 2: a (a)"},
        // A value holding a placeholder is never filled in itself.
        {"%(file)s is version %(version)s", "/v/%(version)s.dpg", "3", "/v/%(version)s.dpg is version 3"},
        {"%(version)s %(file)s", "%(file)s", "%(version)s", "%(version)s %(file)s"},
        {"%(file)s is version %(version)s", "%s %% %(", "1", "%s %% %( is version 1"},
        // Text that only looks like a placeholder stays.
        {"%(other)s %(file %(file)s", "x", "1", "%(other)s %(file x"},
        {"", "x", "1", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(fillNamed(c.pattern, {{"%(file)s", c.file}, {"%(version)s", c.version}}), c.expected)
            << c.pattern;
}

TEST(Translate, FormatNDoesNotFillValuesAgain)
{
    EXPECT_EQ(formatN("%s, line %s", {"/c/%s.ini", "4"}), "/c/%s.ini, line 4");
    EXPECT_EQ(format1("%s cannot be read", "/v/%s %(file)s"), "/v/%s %(file)s cannot be read");
}

}  // namespace
