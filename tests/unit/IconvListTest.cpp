// Grouping of the `iconv -l` listing for the encoding chooser, on fixed text
// and on the real tool's output.
#include "core/IconvList.h"

#include <gtest/gtest.h>

using IconvList::Group;

namespace IconvList {

// How a group shows in a failed expectation.
void PrintTo(const Group& g, std::ostream* out)
{
    *out << g.heading << ":";
    for (const auto& n : g.names)
        *out << " " << n;
}

}  // namespace IconvList

// Groups follow the bytes of the names, where capitals come before small letters. "UTF-8" and
// "utf8" are therefore two groups, though both have the heading "U".
TEST(IconvList, GroupsInByteOrderWithDigitsUnderHash)
{
    const auto groups = IconvList::groupEncodings("UTF-8//\nutf8//\nISO-8859-1//\n8859_1//\n");
    const std::vector<Group> expected = {
        {"#", {"8859_1"}}, {"I", {"ISO-8859-1"}}, {"U", {"UTF-8"}}, {"U", {"utf8"}}};
    EXPECT_EQ(groups, expected);
}

// The first four lines have fewer than two characters besides their slashes and are dropped. A
// line with two names stays one entry.
TEST(IconvList, SkipsShortLinesAndKeepsWholeLines)
{
    const auto groups = IconvList::groupEncodings("\nA\n//\nX/\nCP1252 WINDOWS-1252//\nab//\n");
    const std::vector<Group> expected = {{"C", {"CP1252 WINDOWS-1252"}}, {"A", {"ab"}}};
    EXPECT_EQ(groups, expected);
    EXPECT_TRUE(IconvList::groupEncodings("").empty());
}

TEST(IconvList, LowerCaseAndNonAsciiHeadings)
{
    // The heading is the first whole character in upper case, not the first byte. The order is by
    // first byte: B is 0x42, b is 0x62 and é starts with 0xC3.
    const auto groups = IconvList::groupEncodings("éa\nba\nBB\n");
    ASSERT_EQ(groups.size(), 3u);
    EXPECT_EQ(groups[0], (Group{"B", {"BB"}}));
    EXPECT_EQ(groups[1], (Group{"B", {"ba"}}));
    EXPECT_EQ(groups[2], (Group{"É", {"éa"}}));
}

TEST(IconvList, CommonEncodingsComeFromTheListing)
{
    const auto groups = IconvList::groupEncodings("CP1252//\nUTF-8//\nFOO//\n");
    // UTF-8 leads although the listing has CP1252 first, so the order does not come from the
    // listing. FOO is left out.
    EXPECT_EQ(IconvList::commonEncodings(groups), (std::vector<std::string>{"UTF-8", "CP1252"}));
}

TEST(IconvList, RealListingGivesTheUsualGroups)
{
    const auto listing = IconvList::listEncodings();
    ASSERT_TRUE(listing.has_value()) << "iconv is installed on the build machine";
    const auto groups = IconvList::groupEncodings(*listing);
    // The listing differs between machines, so this asks for a lower bound and a few fixed points
    // instead of an exact result.
    EXPECT_GE(groups.size(), 20u);
    EXPECT_EQ(groups.front().heading, "#");
    const auto common = IconvList::commonEncodings(groups);
    ASSERT_FALSE(common.empty());
    EXPECT_EQ(common.front(), "UTF-8");
}
