// The summary above the player's words in Media Info, from the value that
// describes a source: what is known in readable units, what is not left out.
#include "core/LanguageNames.h"
#include "core/Translator.h"
#include "encoder/MediaSummary.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

using Encoder::SummaryLine;

namespace Encoder {
// Googletest finds this function through the namespace of SummaryLine, so it has to stand in
// Encoder.
inline void PrintTo(const SummaryLine& line, std::ostream* out)
{
    *out << '{' << line.label << " | " << line.value << '}';
}
}  // namespace Encoder

namespace {

// Zero numbers and an empty codec stand for values that are not known, here and in the helpers
// below.
Encoder::VideoTrack picture(int id, std::string codec, int width, int height, double fps, int rotation = 0)
{
    Encoder::VideoTrack track;
    track.id = id;
    track.codec = std::move(codec);
    track.width = width;
    track.height = height;
    track.fps = fps;
    track.rotation = rotation;
    return track;
}

Encoder::AudioTrack sound(int id, std::string codec, int channels, int rate, std::string language,
                          std::string title = {})
{
    Encoder::AudioTrack track;
    track.id = id;
    track.codec = std::move(codec);
    track.channels = channels;
    track.rate = rate;
    track.language = std::move(language);
    track.title = std::move(title);
    return track;
}

Encoder::SubtitleTrack subtitle(int id, std::string format, std::string language, bool forced = false)
{
    Encoder::SubtitleTrack track;
    track.id = id;
    track.format = std::move(format);
    track.language = std::move(language);
    track.forced = forced;
    return track;
}

// A source with everything known but the size, which mediaSummary() takes as a separate argument.
// The length of 3723.4 seconds is 1:02:03 with the fraction dropped, and 30000 / 1001 shows as
// 29.97.
Encoder::SourceInfo film()
{
    Encoder::SourceInfo info;
    info.container = "matroska,webm";
    info.length = 3723.4;
    info.video = {picture(0, "h264", 640, 480, 30000.0 / 1001.0)};
    info.audio = {sound(0, "aac", 2, 48000, "eng"), sound(1, "mp3", 1, 44100, "fre", "Commentaire")};
    info.subtitles = {subtitle(0, "subrip", "spa", true)};
    return info;
}

// Lets a test change the language and returns to English after each one, since most expected
// labels are in English and the setting holds for the whole process.
class MediaSummary : public ::testing::Test {
protected:
    void TearDown() override { speak("en"); }
    static void speak(const char* lang)
    {
        // The variable has to be set before SetupTranslation() runs, so that the translation is
        // set up for the new language.
        setenv("LANGUAGE", lang, 1);
        Translation::SetupTranslation();
    }
};

TEST_F(MediaSummary, AFileWithEveryKindOfTrack)
{
    const std::vector<SummaryLine> expected = {
        {"Length", "1:02:03"},
        {"Size", "12.3\u00a0MB"},
        {"Container", "matroska,webm"},
        {"Video", "h264, 640\u00d7480, 29.97 frames per second"},
        {"Sound track 1", "aac, 48000 Hz, 2 channels, English"},
        {"Sound track 2", "mp3, 44100 Hz, 1 channel, French, \u201cCommentaire\u201d"},
        {"Subtitle track 1", "subrip, Spanish, forced"},
    };
    // Sizes use steps of 1000, so 12345678 bytes are 12.3 MB, with a no-break space before the
    // unit. Tracks are numbered by id plus one: sound 0 becomes "Sound track 1".
    EXPECT_EQ(Encoder::mediaSummary(film(), 12345678), expected);
}

// Values nobody knows are left out, never shown as 0; a source without a kind
// of track says so.
TEST_F(MediaSummary, UnknownValuesAreLeftOut)
{
    struct Case {
        const char* what;
        Encoder::SourceInfo info;
        // No value means that the size is unknown and gets no line. A size of 0 is known and reads
        // "0 bytes".
        std::optional<std::uintmax_t> size;
        std::vector<SummaryLine> expected;
    };
    // A picture with nothing known gets no line at all, while sound and subtitle tracks are still
    // listed, as "unknown format". The language code "und" counts as unknown.
    Encoder::SourceInfo bare;
    bare.video = {picture(0, "", 0, 0, 0)};
    bare.audio = {sound(128, "", 0, 0, "")};
    bare.subtitles = {subtitle(3, "", "und")};

    // The format numbers are shown as names: 0x10000002 as mpeg2video, 8192 as ac3. The number
    // 12345 has no name and is left out, so the language alone describes that track.
    Encoder::SourceInfo disc;  // a DVD title as the player alone tells it: formats by their numbers
    disc.container = "mpegps";
    disc.length = 59.4;
    disc.video = {picture(0, "0x10000002", 720, 576, 25)};
    disc.audio = {sound(128, "8192", 6, 48000, "en"),
                  sound(129, "12345", 0, 0, "fr")};  // a number nobody could read

    Encoder::SourceInfo nothing;
    nothing.length = 0;

    // With more than one picture the label changes from "Video" to numbered video tracks. A
    // rotation is shown even when the size of the picture is unknown.
    Encoder::SourceInfo twoPictures;
    twoPictures.video = {picture(0, "mpeg4", 0, 0, 0, 90), picture(1, "mjpeg", 0, 0, 0)};
    // A code the table does not know stays as it is.
    twoPictures.audio = {sound(0, "opus", 0, 0, "xyz")};

    const Case cases[] = {
        {"every value unknown",
         bare,
         std::nullopt,
         {{"Sound track 129", "unknown format"}, {"Subtitle track 4", "unknown format"}}},
        {"a disc", disc, std::nullopt,
         {{"Length", "0:59"}, {"Container", "mpegps"}, {"Video", "mpeg2video, 720\u00d7576, 25 frames per second"},
          {"Sound track 129", "ac3, 48000 Hz, 6 channels, English"}, {"Sound track 130", "French"},
          {"Subtitles", "none"}}},
        {"no track at all", nothing, 0,
         {{"Size", "0 bytes"}, {"Video", "none"}, {"Sound", "none"}, {"Subtitles", "none"}}},
        {"two pictures", twoPictures, 2500,
         {{"Size", "2.5\u00a0kB"}, {"Video track 1", "mpeg4, turned 90\u00b0"}, {"Video track 2", "mjpeg"},
          {"Sound track 1", "opus, xyz"}, {"Subtitles", "none"}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Encoder::mediaSummary(c.info, c.size), c.expected) << c.what;
}

// A DVD title and a VCD track, which the player alone describes: its format
// numbers read as codec names, a channel count it gives as 0 is left out.
TEST_F(MediaSummary, DiscsAsThePlayerDescribesThem)
{
    // The format and rate belong to the first sound track; the second has just its language. The
    // rate comes as 0 and again as 48000, and the line shows 48000. The length of 5403 seconds is
    // 1:30:03.
    const std::string dvd = "ID_DVD_TITLES=3\nID_AUDIO_ID=128\nID_AID_128_LANG=en\nID_AUDIO_ID=129\n"
                            "ID_AID_129_LANG=fr\nID_SUBTITLE_ID=0\nID_SID_0_LANG=de\nID_VIDEO_ID=0\n"
                            "ID_FILENAME=dvd://1\nID_DEMUXER=mpegps\nID_VIDEO_FORMAT=0x10000002\n"
                            "ID_VIDEO_WIDTH=720\nID_VIDEO_HEIGHT=576\nID_VIDEO_FPS=25.000\nID_VIDEO_ASPECT=0.0000\n"
                            "ID_AUDIO_FORMAT=8192\nID_AUDIO_RATE=0\nID_AUDIO_NCH=0\nID_LENGTH=5403.00\n"
                            "ID_VIDEO_CODEC=ffmpeg2\nID_AUDIO_RATE=48000\nID_AUDIO_NCH=6\nID_AUDIO_CODEC=ffac3\n"
                            "ID_EXIT=EOF\n";
    const std::vector<SummaryLine> dvdLines = {
        {"Length", "1:30:03"},
        {"Container", "mpegps"},
        {"Video", "mpeg2video, 720\u00d7576, 25 frames per second"},
        {"Sound track 129", "ac3, 48000 Hz, English"},
        {"Sound track 130", "French"},
        {"Subtitle track 1", "German"},
    };
    EXPECT_EQ(Encoder::mediaSummary(Encoder::parseIdentify(dvd), std::nullopt), dvdLines);

    // No ID_AUDIO_ID line is present, yet the sound is described by its format, rate and channels
    // and must appear as track 1. Format 80 reads as mp2, and 61.20 seconds as 1:01.
    const std::string vcd = "ID_VCD_START_TRACK=1\nID_VCD_END_TRACK=2\nID_FILENAME=vcd://2\nID_DEMUXER=mpegps\n"
                            "ID_VIDEO_FORMAT=0x10000001\nID_VIDEO_WIDTH=352\nID_VIDEO_HEIGHT=288\n"
                            "ID_VIDEO_FPS=25.000\nID_AUDIO_FORMAT=80\nID_AUDIO_RATE=44100\nID_AUDIO_NCH=2\n"
                            "ID_LENGTH=61.20\nID_AUDIO_CODEC=mpg123\nID_EXIT=EOF\n";
    const std::vector<SummaryLine> vcdLines = {
        {"Length", "1:01"},
        {"Container", "mpegps"},
        {"Video", "mpeg1video, 352\u00d7288, 25 frames per second"},
        {"Sound track 1", "mp2, 44100 Hz, 2 channels"},
        {"Subtitles", "none"},
    };
    EXPECT_EQ(Encoder::mediaSummary(Encoder::parseIdentify(vcd), std::nullopt), vcdLines);
}

TEST_F(MediaSummary, ValuesStartInOneColumn)
{
    // The longest label with its colon takes 14 characters, so the values start after 15. There is
    // no line end after the last line.
    EXPECT_EQ(Encoder::summaryText({{"Length", "1:02:03"}, {"Sound track 0", "aac"}, {"Size", "1 MB"}}),
              "Length:        1:02:03\n"
              "Sound track 0: aac\n"
              "Size:          1 MB");
    // Characters, not bytes, are counted: "Durée" is as wide as "Taille".
    EXPECT_EQ(Encoder::summaryText({{"Durée", "0:05"}, {"Taille", "1 MB"}}),
              "Durée:  0:05\n"
              "Taille: 1 MB");
    EXPECT_EQ(Encoder::summaryText({}), "");
}

TEST_F(MediaSummary, LanguageNamesFromTheCodesFilesCarry)
{
    // Two-letter codes, both three-letter forms of French, capitals and a region suffix lead to
    // the same name. "und", "zxx" and an empty code give no name, and unknown text comes back
    // unchanged.
    const std::pair<const char*, const char*> cases[] = {
        {"eng", "English"}, {"en", "English"}, {"ENG", "English"}, {"fre", "French"}, {"fra", "French"},
        {"fr-CA", "French"}, {"spa", "Spanish"}, {"swe", "Swedish"}, {"cat", "Catalan"}, {"mul", "Multiple languages"},
        {"afa", "Afro-Asiatic languages"},  // a group, named by the older table only
        {"und", ""}, {"zxx", ""}, {"", ""}, {"xyz", "xyz"}, {"Klingon", "Klingon"},
    };
    for (const auto& [code, name] : cases)
        EXPECT_EQ(languageName(code), name) << code;
}

// In French the labels, the units and the language names are French; a
// label's colon follows the catalogue's typography.
TEST_F(MediaSummary, SpeaksTheCataloguesLanguage)
{
    speak("fr");
    EXPECT_EQ(languageName("eng"), "anglais");
    EXPECT_EQ(languageName("ger"), "allemand");
    EXPECT_EQ(languageName("spa"), "espagnol");  // not "castillan", as the older table has it
    const std::vector<SummaryLine> lines = Encoder::mediaSummary(film(), std::nullopt);
    // Six lines instead of seven, because no size is passed. The ASSERT guards the indexing below.
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[0], (SummaryLine{"Durée", "1:02:03"}));
    // The number keeps its decimal point in French; the words around it are translated.
    EXPECT_EQ(lines[2], (SummaryLine{"Vidéo", "h264, 640\u00d7480, 29.97 images par seconde"}));
    EXPECT_EQ(lines[3], (SummaryLine{"Piste sonore 1", "aac, 48000 Hz, 2 canaux, anglais"}));
    EXPECT_EQ(lines[4].value, "mp3, 44100 Hz, 1 canal, français, \u201cCommentaire\u201d");
    // French puts a space before the colon, so the colon must come from the catalogue and not be
    // added as a fixed character.
    EXPECT_EQ(Encoder::summaryText({lines[0]}), "Durée : 1:02:03");
}

}  // namespace
