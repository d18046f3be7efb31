// The words of a DVD chapter range and what the disc's identify run says of
// its titles and chapters.
#include "encoder/DiscRange.h"

#include <gtest/gtest.h>

using namespace Encoder;

// A chapter range exists only for a dvd source with a -chapter option; everything else yields an
// empty result, which is why the range is asserted before it is used.
TEST(DiscRange, ReadsTheChapterRangeOfADvdSource)
{
    const auto range = chapterRange(Source::parse("dvd://2 -chapter 3-5 -dvd-device /media/my-disc"));
    ASSERT_TRUE(range);
    EXPECT_EQ(range->title, 2);
    EXPECT_EQ(range->first, 3);
    EXPECT_EQ(range->last, 5);
    EXPECT_EQ(range->device, "/media/my-disc");
    EXPECT_FALSE(chapterRange(Source::parse("dvd://2 -dvd-device /dev/dvd")));
    EXPECT_FALSE(chapterRange(Source::parse("vcd://2 -cdrom-device /dev/cdrom")));
    // The disc words in the middle of a path do not make it a disc: the text starts with a slash.
    EXPECT_FALSE(chapterRange(Source::parse("/films/dvd://1 -chapter 1-2.mkv")));
    // A range that is no numbers never becomes a source (SourceTest).
    EXPECT_EQ(titleRange(Source::parse("dvd://4 -chapter 7 -dvd-device /dev/dvd"))->last, 7);
    // The last chapter comes from the second argument, not from the range: 6 replaces the 5 read
    // above, giving "3-6".
    EXPECT_EQ(ChapterCopy::copyArguments(*range, 6, "/tmp/copy"),
              (std::vector<std::string>{"mplayer", "dvd://2", "-chapter", "3-6", "-dvd-device", "/media/my-disc",
                                        "-dumpstream", "-dumpfile", "/tmp/copy"}));
}

TEST(DiscRange, ReadsTitlesAndChaptersFromTheIdentifyRun)
{
    const std::string said = "ID_DVD_TITLES=2\nID_DVD_TITLE_1_CHAPTERS=4\nID_DVD_TITLE_2_CHAPTERS=12\n"
                             "ID_DVD_TITLE_1_LENGTH=10.000\nID_DVD_TITLE_2_LENGTH=3601.520\n"
                             "CHAPTERS: 00:00:00.000,00:00:02.433,00:01:04.800,01:00:07.200,\n";
    EXPECT_EQ(discTitles(said), 2);
    EXPECT_EQ(titleChapters(said, 1), 4);
    EXPECT_EQ(titleChapters(said, 2), 12);
    EXPECT_EQ(titleChapters(said, 3), std::nullopt);
    EXPECT_EQ(titleLength(said, 2), 3601.52);
    const std::vector<double> starts = chapterStarts(said);
    // The comma at the end of the list adds no fifth start.
    ASSERT_EQ(starts.size(), 4u);
    EXPECT_DOUBLE_EQ(starts[1], 2.433);
    EXPECT_DOUBLE_EQ(starts[2], 64.8);
    // 01:00:07.200 is 3600 + 7.2 seconds.
    EXPECT_DOUBLE_EQ(starts[3], 3607.2);
    EXPECT_TRUE(chapterStarts("ID_DVD_TITLES=2\n").empty());
    // One unreadable entry discards the whole list, even the good start before it.
    EXPECT_TRUE(chapterStarts("CHAPTERS: 00:00:00.000,garbage,\n").empty());
}
