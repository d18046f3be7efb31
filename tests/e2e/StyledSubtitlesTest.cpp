// Styled subtitles (ASS/SSA) are drawn as their author made them: a red
// line at the bottom, a green sign placed top-left, in the font the film
// carries with it, not white text at the bottom.
#include "common/PlaybackCheck.h"
#include "common/TestEnv.h"
#include "e2e/RunningRuvix.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>

using testenv::TempDir;

namespace {

// Encodes a black clip with a styled ASS track and an attached font to DPG, once per subtitle
// source setting, and judges the result by counting coloured pixels in one decoded frame. The
// script goes to disk first, ffmpeg muxes it into the source film, and ruvix converts that film.
// The frame is then dumped as raw RGB, and count() tallies red, green and white in the regions
// where each line should appear.
const char* const kScript =
    "[Script Info]\n"
    "ScriptType: v4.00+\n"
    "PlayResX: 320\n"
    "PlayResY: 240\n"
    "\n"
    "[V4+ Styles]\n"
    "Format: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, OutlineColour, BackColour, Bold, Italic, "
    "Underline, StrikeOut, ScaleX, ScaleY, Spacing, Angle, BorderStyle, Outline, Shadow, Alignment, MarginL, "
    "MarginR, MarginV, Encoding\n"
    "Style: Default,DejaVu Sans,36,&H000000FF,&H000000FF,&H00000000,&H00000000,1,1,0,0,100,100,0,0,1,0,0,2,10,10,"
    "10,1\n"
    "\n"
    "[Events]\n"
    "Format: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\n"
    "Dialogue: 0,0:00:00.00,0:00:03.00,Default,,0,0,0,,REDLINE\n"
    "Dialogue: 0,0:00:00.00,0:00:03.00,Default,,0,0,0,,{\\an7\\pos(8,8)\\c&H00FF00&}SIGN\n";

struct Counts {
    int red = 0, green = 0, white = 0;
};

// The pixels of each colour in a region of an RGB picture.
Counts count(const std::string& rgb, int width, int x0, int y0, int x1, int y1)
{
    Counts c;
    // The upper bounds are exclusive, and the region must lie inside the picture because the
    // indexing below has no check of its own.
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            // Rows are packed without padding, three bytes a pixel: x = 10, y = 2 at width 256
            // gives (512 + 10) * 3 = 1566.
            const auto at = static_cast<std::size_t>((y * width + x) * 3);
            // Where char is signed, a byte of 200 would read as -56 and miss every threshold
            // without the cast.
            const int r = static_cast<unsigned char>(rgb[at]), g = static_cast<unsigned char>(rgb[at + 1]),
                      b = static_cast<unsigned char>(rgb[at + 2]);
            c.red += r > 150 && g < 90 && b < 90;
            c.green += g > 150 && r < 90 && b < 90;
            c.white += r > 180 && g > 180 && b > 180;
        }
    return c;
}

}  // namespace

TEST(StyledSubtitles, AreDrawnAsAuthored)
{
    TempDir dir;
    // ASS writes colours blue-green-red, so the style's &H000000FF is red.
    testenv::writeFile(dir.file("styled.ass"), kScript);
    const std::string source = dir.file("film.mkv");
    // The font goes into the file, as films with styled subtitles carry theirs.
    testenv::ffmpeg({"-f", "lavfi", "-i", "color=c=black:s=320x240:r=25:d=3", "-f", "lavfi", "-i", "sine=d=3", "-i",
                     dir.file("styled.ass"), "-attach", "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf",
                     "-metadata:s:t", "mimetype=application/x-truetype-font", "-map", "0", "-map", "1", "-map", "2",
                     "-c:v", "libx264", "-c:a", "aac", "-c:s", "ass", "-disposition:s:0", "default", source});
    for (const char* choice : {"auto", "sid"}) {
        SCOPED_TRACE(choice);
        e2e::JobSetup setup("", std::string("[SUBTITLES]\nsubtitles_source = ") + choice + "\nsubtitles_track = 0\n");
        auto r = testenv::runRuvix({"--dpg", source}, setup.env());
        ASSERT_EQ(r.status, 0) << r.err;

        const playback::DpgStreams streams = playback::extractStreams(dir.file("film.dpg"), dir.path());
        // select counts from 0, and picture 15 falls within the 3 s cues at any rate above 5 fps.
        testenv::ffmpeg({"-i", streams.video, "-fps_mode", "passthrough", "-vf", "select=eq(n\\,15)", "-frames:v",
                         "1", "-f", "rawvideo", "-pix_fmt", "rgb24", dir.file("frame.rgb")});
        const std::string rgb = testenv::readFile(dir.file("frame.rgb"));
        // Stops before count() could index past a short or missing picture.
        ASSERT_EQ(rgb.size(), 256u * 192 * 3);
        const Counts bottom = count(rgb, 256, 0, 128, 256, 192);
        // The sign's position (8,8) scales by 256/320 to about (6,6).
        const Counts corner = count(rgb, 256, 0, 0, 128, 48);
        const Counts all = count(rgb, 256, 0, 0, 256, 192);
        EXPECT_GT(bottom.red, 100) << "the red line at the bottom";
        EXPECT_GT(corner.green, 50) << "the green sign top-left";
        EXPECT_LT(all.white, 20) << "no plain white text";
        // Otherwise the second pass could measure the first one's DPG.
        std::filesystem::remove(dir.file("film.dpg"));
    }
}
