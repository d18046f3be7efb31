/*
 * Checks the numbers and the words that mencoder is started with. The first half follows a
 * picture's shape from the player's printed text to a ratio, a height and a frame rate, each step
 * feeding the next. The second half builds whole command lines from a Settings object that the
 * fixture resets before each test, so a test changes the settings first and asks for the lines
 * afterwards. One test pins an ordinary line word for word; the others look at just the words
 * their setting affects.
 */
#include "core/RuvixError.h"
#include "encoder/VideoEncoder.h"
#include "common/TestEnv.h"
#include "encoder/WorkFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <filesystem>
#include <string>
#include <vector>

using namespace Encoder;
using Args = std::vector<std::string>;

namespace {

// Heights go to the nearest multiple of 16, halves upward, and are then held between 16 and 192.
// So 183 (11.44 blocks) gives 176 but 184 (11.5) gives 192, while 200 would round to 208 and is
// cut to 192. Zero and negative heights end at 16.
TEST(VideoEncoder, NormalizeHeight)
{
    const std::pair<int, int> cases[] = {{100, 96}, {104, 112}, {120, 128}, {200, 192}, {10, 16},
                                         {192, 192}, {16, 16},  {0, 16},    {-5, 16},   {183, 176},
                                         {184, 192}, {191, 192}};
    for (auto [in, out] : cases)
        EXPECT_EQ(normalizeHeight(in), out) << in;
}

// The single-pass rates fit 737280 / (width x height), held between 1 and 24: 256 x 192 is 49152
// pixels and gives 15, 256 x 144 gives 20, and 256 x 96 would give 30. A width of 4000 gives 0.96,
// which must not end as a rate of 0.
TEST(VideoEncoder, AutomaticFps)
{
    EXPECT_EQ(automaticFps(256, 192, "normal"), 15);
    EXPECT_EQ(automaticFps(256, 144, "high"), 20);
    EXPECT_EQ(automaticFps(256, 96, "low"), 24);          // 30 capped
    EXPECT_EQ(automaticFps(256, 192, "doublepass"), 24);  // raised for two passes
    EXPECT_EQ(automaticFps(256, 144, "doublepass"), 24);
    EXPECT_EQ(automaticFps(0, 192, "normal"), 24);        // no area: the cap, not a crash
    EXPECT_EQ(automaticFps(4000, 192, "normal"), 1);      // never 0
    EXPECT_EQ(automaticFps(100000, 192, "low"), 1);
}

struct AspectCase {
    std::string probe;
    int height;  // after normalisation
    int fps;
};

class VideoEncoderAspect : public ::testing::TestWithParam<AspectCase> {};

// Runs the three steps in the order they depend on each other: the rate is worked out from the
// normalised height, not from the raw one. For 2.35 the raw height is about 109, which becomes
// 112; 256 x 112 would then allow 25.7 pictures a second, so the cap of 24 applies.
TEST_P(VideoEncoderAspect, KeepAspectGivesHeightAndRate)
{
    const AspectCase& c = GetParam();
    std::optional<double> ratio = probeAspectRatio(c.probe, "movie.avi");
    ASSERT_TRUE(ratio);
    int height = normalizeHeight(heightForRatio(*ratio));
    EXPECT_EQ(height, c.height);
    EXPECT_EQ(automaticFps(256, height, "normal"), c.fps);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, VideoEncoderAspect,
    ::testing::Values(
        AspectCase{"ID_VIDEO_ASPECT=1.7778\n", 144, 20},
        AspectCase{"ID_VIDEO_ASPECT=2.35\n", 112, 24},
        AspectCase{"ID_VIDEO_ASPECT=1.3333\n", 192, 15},
        // 0 means "ask the picture size": 720 / 576 = 1.25, 204 high, then 192.
        AspectCase{"ID_VIDEO_WIDTH=720\nID_VIDEO_HEIGHT=576\nID_VIDEO_ASPECT=0.0000\n", 192, 15},
        // mplayer prints 0 first and the real value later: the last line counts.
        AspectCase{"ID_VIDEO_ASPECT=0.0000\nStarting playback...\nID_VIDEO_ASPECT=1.7778\n", 144, 20},
        // The last width and height count.
        AspectCase{"ID_VIDEO_WIDTH=100\nID_VIDEO_HEIGHT=100\nID_VIDEO_WIDTH=512\nID_VIDEO_HEIGHT="
                   "288\nID_VIDEO_ASPECT=0\n",
                   144, 20}));

// An empty result and an exception mean different things: without a usable aspect line there is no
// ratio to apply, even if width and height are known, and that is not an error. The size is
// consulted only once an aspect of 0 was printed.
TEST(VideoEncoder, NoAspectLineLeavesTheSizeAlone)
{
    EXPECT_FALSE(probeAspectRatio("ID_VIDEO_WIDTH=720\nID_VIDEO_HEIGHT=576\n", "m"));
    // Only a whole line of digits and dots counts.
    EXPECT_FALSE(probeAspectRatio("ID_VIDEO_ASPECT=1.5 \nX ID_VIDEO_ASPECT=2\nID_VIDEO_ASPECT=-1\n", "m"));
}

// Here an aspect line made of digits and dots is present, but no ratio can come of it, neither
// from the line nor from the size. Each case must throw a RuvixError naming the file, so that the
// user learns which source is meant.
TEST(VideoEncoder, AnUnusableAspectIsAClearError)
{
    const char* probes[] = {
        "ID_VIDEO_ASPECT=1.2.3\n",                                        // not a number
        "ID_VIDEO_ASPECT=.\n",                                            // not a number
        "ID_VIDEO_ASPECT=0.0000\n",                                       // no size at all
        "ID_VIDEO_WIDTH=720\nID_VIDEO_HEIGHT=0\nID_VIDEO_ASPECT=0.0000\n",  // height 0
        "ID_VIDEO_WIDTH=0\nID_VIDEO_HEIGHT=576\nID_VIDEO_ASPECT=0\n",     // width 0
    };
    for (const char* probe : probes) {
        try {
            // Reaching the next line means that nothing was thrown. An exception of another type
            // is not caught here and fails the test through the framework.
            probeAspectRatio(probe, "movie.avi");
            ADD_FAILURE() << "no error for " << probe;
        } catch (const RuvixError& e) {
            EXPECT_NE(std::string(e.what()).find("movie.avi"), std::string::npos) << e.what();
        }
    }
}

// 256 / 0.000000001 is 2.56e11, far beyond an int, so the height has to be bounded before it is
// stored as one. At the other end 256 / 100000 is less than one line and still has to become 16.
TEST(VideoEncoder, AbsurdRatiosStayInRange)
{
    EXPECT_EQ(normalizeHeight(heightForRatio(0.000000001)), 192);
    EXPECT_EQ(normalizeHeight(heightForRatio(100000.0)), 16);
}

// ---- command lines ----

class VideoCommandLines : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Font and encoding are set here so that the expected lines do not hang on the default
        // values of these two settings.
        settings = Settings::defaults();
        settings.subtitles_font = "";
        settings.subtitles_encoding = "";
        work_.emplace(tmp_.path());
    }
    // With the subtitle file that the settings choose for the source.
    std::vector<Args> commandLines(const std::string& file, bool preview)
    {
        // The same source text goes to both calls, and the settings are read as they stand now; a
        // change made after this call does not show in the returned lines.
        return videoCommandLines(*work_, Source::parse(file), settings, preview,
                                 chooseSubtitleFile(*work_, Source::parse(file), settings));
    }
    Settings settings;
    testenv::TempDir tmp_;
    // Optional because it needs the path of tmp_, and so that a test can rebuild it on another
    // folder. Declared after tmp_, it is destroyed before it.
    std::optional<WorkFiles> work_;
};

// What the first of two passes appends to the options both passes share. It has no keyint, and
// neither do the shared options; only the second pass sets one. Both passes carry the same two
// matrices. The literals are joined without a separator, so the comma at the end of a piece
// belongs to the list.
const std::string kFirstPass =
    ":vpass=1:turbo:vb_strategy=2:vrc_maxrate=500:vrc_minrate=0:vrc_buf_size=327:intra_matrix=8,9,12,"
    "22,26,27,29,34,9,10,14,26,27,29,34,37,12,14,18,27,29,34,37,38,22,26,27,31,36,37,38,40,26,27,29,36,"
    "39,38,40,48,27,29,34,37,38,40,48,58,29,34,37,38,40,48,58,69,34,37,38,40,48,58,69,79:inter_matrix="
    "16,18,20,22,24,26,28,30,18,20,22,24,26,28,30,32,20,22,24,26,28,30,32,34,22,24,26,30,32,32,34,36,24,"
    "26,28,32,34,34,36,38,26,28,30,32,34,36,38,40,28,30,32,34,36,38,42,42,30,32,34,36,38,40,42,44";
const std::string kSecondPass =
    ":vpass=2:vrc_maxrate=500:vrc_minrate=0:vrc_buf_size=327:keyint=15:intra_matrix=8,9,12,22,26,27,29,"
    "34,9,10,14,26,27,29,34,37,12,14,18,27,29,34,37,38,22,26,27,31,36,37,38,40,26,27,29,36,39,38,40,48,"
    "27,29,34,37,38,40,48,58,29,34,37,38,40,48,58,69,34,37,38,40,48,58,69,79:inter_matrix=16,18,20,22,"
    "24,26,28,30,18,20,22,24,26,28,30,32,20,22,24,26,28,30,32,34,22,24,26,30,32,32,34,36,24,26,28,32,34,"
    "34,36,38,26,28,30,32,34,36,38,40,28,30,32,34,36,38,42,42,30,32,34,36,38,40,42,44";

// The whole line is compared, so an added, missing or moved word fails here. The rate of 15 has to
// agree in three places: -ofps, the fixpts filter and keyint. The bitrate is written twice, as
// vbitrate and as vratetol.
TEST_F(VideoCommandLines, NormalQualityInFull)
{
    auto lines = commandLines("/m/movie.avi", false);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0],
              (Args{"mencoder", "/m/movie.avi", "-v", "-ofps", "15", "-sws", "9", "-vf",
                    "softskip,scale=256:192:::3,harddup,fixpts=fps=15", "-nosound", "-ovc", "lavc", "-lavcopts",
                    "vcodec=mpeg1video:vstrict=-2:mbd=2:trell:o=mpv_flags=+mv0:keyint=15:cmp=2:subcmp=2:"
                    "precmp=2:last_pred=2:dia=2:vbitrate=288:vratetol=288",
                    "-o", work_->video(), "-of", "rawvideo"}));
}

struct QualityCase {
    std::string quality;
    std::string options;
    std::string filter;
    bool sws;
};

// Takes the parameter through WithParamInterface because the fixture already derives from
// testing::Test; TestWithParam would bring in a second Test base.
class VideoCommandLinesQuality : public VideoCommandLines,
                                 public ::testing::WithParamInterface<QualityCase> {};

TEST_P(VideoCommandLinesQuality, CodecOptionsAndFilter)
{
    const QualityCase& c = GetParam();
    // Built from text, as a settings value would be: the case "anything" shows that an unknown
    // word gives the same line as "normal".
    settings.dpg_quality = Choice<Quality>(c.quality);
    // Bitrate and height differ from the 288 and 192 of the default line, which proves that the
    // settings reach the options and the filter.
    settings.video_bitrate = 320;
    settings.video_height = 144;
    Args line = commandLines("/m/movie.avi", false).at(0);
    auto at = [&](const std::string& option) {
        auto it = std::find(line.begin(), line.end(), option);
        return it == line.end() || it + 1 == line.end() ? std::string("<none>") : *(it + 1);
    };
    EXPECT_EQ(at("-lavcopts"), c.options);
    EXPECT_EQ(at("-vf"), c.filter);
    EXPECT_EQ(at("-sws"), c.sws ? "9" : "<none>");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, VideoCommandLinesQuality,
    ::testing::Values(
        QualityCase{"low", "vcodec=mpeg1video:vstrict=-2:keyint=15:vbitrate=320:vratetol=320",
                    "softskip,scale=256:144,harddup,fixpts=fps=15", false},
        QualityCase{"normal",
                    "vcodec=mpeg1video:vstrict=-2:mbd=2:trell:o=mpv_flags=+mv0:keyint=15:cmp=2:subcmp=2:"
                    "precmp=2:last_pred=2:dia=2:vbitrate=320:vratetol=320",
                    "softskip,scale=256:144:::3,harddup,fixpts=fps=15", true},
        QualityCase{"anything",
                    "vcodec=mpeg1video:vstrict=-2:mbd=2:trell:o=mpv_flags=+mv0:keyint=15:cmp=2:subcmp=2:"
                    "precmp=2:last_pred=2:dia=2:vbitrate=320:vratetol=320",
                    "softskip,scale=256:144:::3,harddup,fixpts=fps=15", true},
        QualityCase{"high",
                    "vcodec=mpeg1video:vstrict=-2:mbd=2:trell:o=mpv_flags=+mv0:keyint=15:cmp=6:subcmp=6:"
                    "precmp=6:dia=3:predia=3:last_pred=3:preme=2:vbitrate=320:vratetol=320",
                    "softskip,scale=256:144:::3,harddup,fixpts=fps=15", true},
        QualityCase{"doublepass",
                    "vcodec=mpeg1video:vstrict=-2:mbd=2:trell:o=mpv_flags=+mv0:vmax_b_frames=2:cmp=6:"
                    "subcmp=6:precmp=6:dia=4:predia=4:bidir_refine=4:mv0_threshold=0:last_pred=3:"
                    "vbitrate=320:vratetol=320" + kFirstPass,
                    "softskip,scale=256:144:::3,harddup,fixpts=fps=15", true}));

TEST_F(VideoCommandLines, DoublepassHasTwoLinesDifferingInThePassSuffix)
{
    settings.dpg_quality = Quality::DoublePass;
    auto lines = commandLines("/m/movie.avi", false);
    ASSERT_EQ(lines.size(), 2u);
    const std::string base =
        "vcodec=mpeg1video:vstrict=-2:mbd=2:trell:o=mpv_flags=+mv0:vmax_b_frames=2:cmp=6:subcmp=6:"
        "precmp=6:dia=4:predia=4:bidir_refine=4:mv0_threshold=0:last_pred=3:vbitrate=288:vratetol=288";
    Args first = lines[0], second = lines[1];
    // Index of the word after -lavcopts. It is used for both lines, which therefore have to keep
    // their options in the same place.
    auto options = std::find(first.begin(), first.end(), "-lavcopts") - first.begin() + 1;
    EXPECT_EQ(first[options], base + kFirstPass);
    EXPECT_EQ(second[options], base + kSecondPass);
    // With the one word that may differ made equal, comparing the rest shows that both passes have
    // the same source, filters and output.
    first[options] = second[options] = "";
    EXPECT_EQ(first, second);
}

TEST_F(VideoCommandLines, DoublepassPathsDoNotDependOnTheWorkingFolder)
{
    // Both passes run inside the pass folder.
    settings.dpg_quality = Quality::DoublePass;
    // A subtitle file named relative to the working folder is the third path that would be looked
    // up in the wrong place from inside the pass folder, next to the source and the output.
    settings.subtitles_source = SubtitleSource::File;
    settings.subtitles_file = "subs/movie.srt";
    // A temporary folder named relative to the working folder.
    work_.emplace(std::filesystem::relative(tmp_.path()).string());
    ASSERT_TRUE(std::filesystem::path(work_->video()).is_absolute());
    const std::string cwd = std::filesystem::current_path().string();
    for (const Args& line : commandLines("clips/movie.avi", false)) {
        EXPECT_NE(std::find(line.begin(), line.end(), cwd + "/clips/movie.avi"), line.end());
        EXPECT_NE(std::find(line.begin(), line.end(), cwd + "/subs/movie.srt"), line.end());
        EXPECT_NE(std::find(line.begin(), line.end(), work_->video()), line.end());
    }
}

TEST_F(VideoCommandLines, SubtitlesAndPreviewComeBeforeTheSource)
{
    // Disabling subtitles is written as an option of its own, -sid 999, and is not the same as
    // leaving the choice out.
    settings.subtitles_source = SubtitleSource::Disable;
    settings.subtitles_font = "DejaVu Sans";
    settings.subtitles_encoding = "latin1";
    settings.other_previewsize = 25;
    Args line = commandLines("/m/movie.avi", true).at(0);
    Args head(line.begin(), line.begin() + 11);
    EXPECT_EQ(head, (Args{"mencoder", "-endpos", "25", "-font", "DejaVu Sans", "-subcp", "latin1", "-sid",
                          "999", "/m/movie.avi", "-v"}));
}

TEST_F(VideoCommandLines, SubtitleSources)
{
    const std::pair<std::string, Args> cases[] = {
        {"auto", {"mencoder", "/m/movie.avi"}},
        {"sid", {"mencoder", "-sid", "3", "/m/movie.avi"}},
        {"file", {"mencoder", "-sub", "/m/movie.srt", "/m/movie.avi"}},
        {"disable", {"mencoder", "-sid", "999", "/m/movie.avi"}},
    };
    // Track and file stay set in all four cases, so each case also shows that the value belonging
    // to another choice is ignored. As every expected head ends with the source, a stray extra
    // option would push the source along and fail.
    settings.subtitles_track = 3;
    settings.subtitles_file = "/m/movie.srt";
    for (const auto& [source, head] : cases) {
        settings.subtitles_source = Choice<SubtitleSource>(source);
        Args line = commandLines("/m/movie.avi", false).at(0);
        EXPECT_EQ(Args(line.begin(), line.begin() + head.size()), head) << source;
    }
}

TEST_F(VideoCommandLines, FontNamesAreFontconfigPatterns)
{
    const std::pair<std::string, std::string> cases[] = {
        {"DejaVu Sans", "DejaVu Sans"},
        {"Ruvix-Test Face", "Ruvix\\-Test Face"},
        {"A:B,C\\D-E", "A\\:B\\,C\\\\D\\-E"},
        {"-", "\\-"},
        {"Noto Sans CJK JP", "Noto Sans CJK JP"},
    };
    for (const auto& [face, pattern] : cases) {
        settings.subtitles_font = face;
        Args line = commandLines("/m/movie.avi", false).at(0);
        ASSERT_EQ(line.at(1), "-font");
        EXPECT_EQ(line.at(2), pattern) << face;
    }
}

// Unlike in a font name, only the comma is escaped. A backslash already in the name stays single,
// and so do colons and equals signs.
TEST_F(VideoCommandLines, SubtitleFileCommasAreEscaped)
{
    // -sub takes a list split at ","; "\," stands for a comma in a name.
    const std::pair<std::string, std::string> cases[] = {
        {"/m/movie.srt", "/m/movie.srt"},
        {"/m/a,b/c,d.srt", "/m/a\\,b/c\\,d.srt"},
        {"/m/x:y/z=w.srt", "/m/x:y/z=w.srt"},
        {"/m/back\\slash,.srt", "/m/back\\slash\\,.srt"},
    };
    settings.subtitles_source = SubtitleSource::File;
    for (const auto& [file, entry] : cases) {
        settings.subtitles_file = file;
        Args line = commandLines("/m/movie.avi", false).at(0);
        EXPECT_EQ(Args(line.begin(), line.begin() + 4), (Args{"mencoder", "-sub", entry, "/m/movie.avi"}));
    }
}

// The source text is split into separate words, as mencoder expects each option and its value as
// an argument of its own. Kept as one word, the whole text would be taken for a file name.
TEST_F(VideoCommandLines, DiscWordsStandAloneBeforeTheOptions)
{
    Args line = commandLines("dvd://1 -chapter 2-5 -dvd-device /dev/dvd", false).at(0);
    Args head(line.begin(), line.begin() + 7);
    EXPECT_EQ(head, (Args{"mencoder", "dvd://1", "-chapter", "2-5", "-dvd-device", "/dev/dvd", "-v"}));
}

TEST_F(VideoCommandLines, ManualVideoTrackEndsTheLine)
{
    settings.video_autotrack = false;
    settings.video_track = 2;
    Args line = commandLines("/m/movie.avi", false).at(0);
    EXPECT_EQ(Args(line.end() - 6, line.end()), (Args{"-o", work_->video(), "-of", "rawvideo", "-vid", "2"}));
}

TEST_F(VideoCommandLines, PixelFormats)
{
    const std::pair<int, std::string> cases[] = {
        // 24 bits need no reduction; mencoder has no 18- or 21-bit format:
        // those are encoded from 24 bits.
        {3, "scale=256:192:::3"}, {2, "format=rgb24"}, {1, "format=rgb24"}, {0, "format=rgb15"}};
    for (const auto& [pixel, filter] : cases) {
        settings.video_pixel = pixel;
        Args line = commandLines("/m/movie.avi", false).at(0);
        auto vf = std::find(line.begin(), line.end(), "-vf") + 1;
        // The comma after the filter is part of the comparison, so a longer format name starting
        // with the same letters does not pass. For 3 it also shows that scaling follows softskip
        // directly, with no format step between.
        EXPECT_TRUE(vf->starts_with("softskip," + filter + ",")) << *vf;
    }
    settings.video_pixel = 7;  // only possible through a hand-edited file
    // The values 0 to 3 are accepted above; 7 is refused while the line is being built, so no
    // command line with an unknown format is returned.
    EXPECT_THROW(commandLines("/m/movie.avi", false), RuvixError);
}

}  // namespace
