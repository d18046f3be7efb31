// Subtitle text as the DPG shows it, drawn by the real mencoder: accented
// text comes out right from UTF-8 and WINDOWS-1252 files whatever the
// encoding setting, no subtitle file crashes the encoder, and "auto" draws a
// subtitle file of the same name beside the video.
#include "common/PlaybackCheck.h"
#include "common/TestEnv.h"
#include "e2e/RunningRuvix.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

using testenv::TempDir;

namespace {

// "Café à l'été, où ça ?" shown from 0 to 5 s.
const std::string kTiming = "1\r\n00:00:00,000 --> 00:00:05,000\r\n";
const std::string kUtf8 = kTiming + "Caf\xc3\xa9 \xc3\xa0 l'\xc3\xa9t\xc3\xa9, o\xc3\xb9 \xc3\xa7\x61 ?\r\n\r\n";
const std::string kCp1252 = kTiming + "Caf\xe9 \xe0 l'\xe9t\xe9, o\xf9 \xe7\x61 ?\r\n\r\n";
const std::string kAscii = kTiming + "Cafe a l'ete, ou ca ?\r\n\r\n";

class SubtitleText : public ::testing::Test {
protected:
    // A DPG of a 2 s black clip with the subtitles settings given, from the
    // subtitle text `subtitles` in a file named `subtitleName`.
    std::string encode(const std::string& name, const std::string& subtitles, const std::string& settings,
                       const std::string& subtitleName = {})
    {
        const std::string folder = dir_.file(name);
        std::filesystem::create_directory(folder);
        const std::string video = folder + "/movie.mkv";
        std::filesystem::copy_file(clip(), video);
        const std::string file = folder + "/" + (subtitleName.empty() ? std::string("text.srt") : subtitleName);
        testenv::writeFile(file, subtitles);
        e2e::JobSetup setup("", "[SUBTITLES]\nsubtitles_file = " + file + "\n" + settings);
        auto r = testenv::runRuvix({"--dpg", video}, setup.env());
        EXPECT_EQ(r.status, 0) << name << ": " << r.err;
        log_ = r.err;
        return folder + "/movie.dpg";
    }

    // How many pixels of the lower third differ by more than an eighth of the range.
    static int difference(const std::string& a, const std::string& b)
    {
        const playback::Picture pa = playback::picture(a, 15), pb = playback::picture(b, 15);
        EXPECT_EQ(pa.height, pb.height);
        int count = 0;
        for (int y = pa.height * 2 / 3; y < std::min(pa.height, pb.height); ++y)
            for (int x = 0; x < pa.width; ++x)
                count += std::abs(pa.at(x, y) - pb.at(x, y)) > 32;
        return count;
    }

    static int whitePixels(const std::string& dpg)
    {
        const playback::Picture p = playback::picture(dpg, 15);
        int count = 0;
        for (int y = p.height * 2 / 3; y < p.height; ++y)
            for (int x = 0; x < p.width; ++x)
                count += p.at(x, y) > 160;
        return count;
    }

    std::string clip()
    {
        const std::string path = dir_.file("clip.mkv");
        if (!std::filesystem::exists(path))
            testenv::ffmpeg({"-f", "lavfi", "-i", "color=c=black:s=160x120:r=25:d=2", "-f", "lavfi", "-i",
                             "sine=d=2", "-c:v", "mpeg4", "-c:a", "mp2", path});
        return path;
    }

    TempDir dir_;
    std::string log_;
};

}  // namespace

TEST_F(SubtitleText, AccentsComeOutRightWhateverTheFileAndTheSetting)
{
    const std::string reference =
        encode("reference", kUtf8, "subtitles_source = file\nsubtitles_encoding = UTF-8\n");
    ASSERT_GT(whitePixels(reference), 100) << "the subtitle is drawn";
    const std::string plain = encode("plain", kAscii, "subtitles_source = file\nsubtitles_encoding = UTF-8\n");
    ASSERT_GT(difference(reference, plain), 10) << "letters without accents look different";

    struct Case {
        const char* name;
        const std::string& text;
        const char* encoding;
        const char* warning;  // the encoding a WARNING names, if any
    } cases[] = {
        {"cp1252-utf8", kCp1252, "UTF-8", "WINDOWS-1252"},
        {"cp1252-cp1252", kCp1252, "WINDOWS-1252", nullptr},
        {"cp1252-latin1", kCp1252, "ISO-8859-1", nullptr},
        {"utf8-cp1252", kUtf8, "WINDOWS-1252", "UTF-8"},
        {"utf8-latin1", kUtf8, "ISO-8859-1", "UTF-8"},
    };
    for (const Case& c : cases) {
        const std::string dpg =
            encode(c.name, c.text, std::string("subtitles_source = file\nsubtitles_encoding = ") + c.encoding + "\n");
        EXPECT_LE(difference(reference, dpg), 2) << c.name;
        if (c.warning) {
            EXPECT_NE(log_.find(std::string(" is read as ") + c.warning + " text instead of " + c.encoding + "."),
                      std::string::npos)
                << c.name << ": " << log_;
        } else {
            EXPECT_EQ(log_.find("WARNING: The subtitles file"), std::string::npos) << c.name << ": " << log_;
        }
    }
}

TEST_F(SubtitleText, NoSubtitleFileCrashesTheEncoder)
{
    // Every byte value but NUL in the text lines, read as UTF-8.
    std::string bytes;
    for (int b = 1; b < 256; ++b) {
        bytes += static_cast<char>(b);
        if (b % 32 == 0)
            bytes += "\r\n";
    }
    for (const char* encoding : {"UTF-8", "", "NO-SUCH-ENCODING"}) {
        const std::string dpg = encode(std::string("any-bytes-") + encoding, kTiming + bytes + "\r\n\r\n",
                                       std::string("subtitles_source = file\nsubtitles_encoding = ") + encoding + "\n");
        EXPECT_GT(whitePixels(dpg), 100) << encoding << ": " << log_;
    }
}

TEST_F(SubtitleText, AutoDrawsTheFileOfTheSameNameBesideTheVideo)
{
    const std::string chosen = encode("chosen", kUtf8, "subtitles_source = file\n");
    const std::string srt = encode("auto-srt", kUtf8, "subtitles_source = auto\n", "movie.srt");
    EXPECT_GT(whitePixels(srt), 100);
    EXPECT_LE(difference(chosen, srt), 2);

    const std::string ass = encode("auto-ass",
                                   "[Script Info]\nScriptType: v4.00+\n\n[Events]\nFormat: Layer, Start, End, "
                                   "Style, Name, MarginL, MarginR, MarginV, Effect, Text\nDialogue: "
                                   "0,0:00:00.00,0:00:05.00,Default,,0,0,0,,Caf\xc3\xa9 \xc3\xa0 l'\xc3\xa9t\xc3\xa9\n",
                                   "subtitles_source = auto\n", "movie.ass");
    EXPECT_GT(whitePixels(ass), 100);
}
