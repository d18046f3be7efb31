// The checks made on a source's settings before any tool starts.
#include "common/TestEnv.h"
#include "core/Globals.h"
#include "encoder/SettingsCheck.h"
#include "unit/SettingsSnapshot.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

using testenv::errorOf;

namespace {

class SettingsCheck : public ::testing::Test {
protected:
    void SetUp() override
    {
        Globals::resetSettings();
        Globals::other_output = dir_.path();
        source_ = dir_.file("clip.mkv");
        testenv::writeFile(source_, "not really a clip");
        picture_ = dir_.file("picture.png");
        testenv::writeFile(picture_, "a picture");
        subtitles_ = dir_.file("a,b.srt");
        testenv::writeFile(subtitles_, "1\n00:00:00,000 --> 00:00:01,000\nHi\n");
    }
    SettingsSnapshot saved_;
    testenv::TempDir dir_;
    std::string source_, picture_, subtitles_;
};

TEST_F(SettingsCheck, UsableSettingsPass)
{
    using namespace Globals;
    const std::vector<std::function<void()>> cases = {
        [] {},
        [] { dpg_version = 0; },
        [] { audio_codec = "vorbis"; },
        [] { audio_codec = "libgsm"; audio_bitrate_mp2 = -5; },  // not used by GSM
        [] { video_pixel = 0; video_width = 1; },
        [] { video_autofps = false; video_fps = 24; },
        [] { video_autofps = false; video_fps = 1; },
        [] { video_fps = 0; },  // automatic: the setting is not used
        [] { dpg_quality = "doublepass"; video_autofps = false; video_fps = 24; },
        [] { dpg_quality = "doublepass"; video_fps = 15; },  // automatic: 24 for two passes
        [] { audio_bitrate_mp2 = 0; },  // becomes the nearest accepted rate
        [this] { other_thumbnail = picture_; },
        [] { dpg_version = 3; other_thumbnail = "/nowhere/picture.png"; },  // only version 4 shows it
        [this] { subtitles_source = "file"; subtitles_file = subtitles_; },
        [] { subtitles_source = "auto"; subtitles_file = "/nowhere/subs.srt"; },
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        resetSettings();
        other_output = dir_.path();
        cases[i]();
        EXPECT_EQ(errorOf([&] { Encoder::checkSettings(Source::parse(source_)); }), "(no error)") << "case " << i;
    }
}

TEST_F(SettingsCheck, SettingsThatCannotWorkAreRefusedByName)
{
    using namespace Globals;
    struct Case {
        std::function<void()> change;
        std::string message;  // after "clip.mkv - "
    };
    const std::vector<Case> cases = {
        {[] { dpg_version = 5; }, "The setting dpg_version is 5, but it must be between 0 and 4"},
        {[] { dpg_version = -1; }, "The setting dpg_version is -1, but it must be between 0 and 4"},
        {[] { audio_codec = "mp3"; },
         "The setting audio_codec is \"mp3\", but it must be one of mp2, vorbis, libgsm"},
        {[] { video_pixel = 4; }, "The setting video_pixel is 4, but it must be between 0 and 3"},
        {[] { video_width = 0; }, "The setting video_width is 0, but it must be between 1 and 256"},
        {[] { video_width = 4000; }, "The setting video_width is 4000, but it must be between 1 and 256"},
        {[] { video_autofps = false; video_fps = 0; },
         "The setting video_fps is 0, but it must be between 1 and 24"},
        {[] { video_autofps = false; video_fps = 60; },
         "The setting video_fps is 60, but it must be between 1 and 24"},
        {[] { dpg_quality = "doublepass"; video_autofps = false; video_fps = 15; },
         "The setting video_fps is 15, but with extra high quality (doublepass) it must be 24"},
        {[] { audio_bitrate_mp2 = -128; },
         "The setting audio_bitrate_mp2 is -128, but a bit rate cannot be negative"},
        {[] { audio_bitrate_mp2 = -1; }, "The setting audio_bitrate_mp2 is -1, but a bit rate cannot be negative"},
        {[this] { other_thumbnail = dir_.file("missing.png"); },
         "The setting other_thumbnail names the file \"" + dir_.file("missing.png") + "\", which cannot be read"},
        {[this] { other_thumbnail = dir_.path(); },
         "The setting other_thumbnail names the file \"" + dir_.path() + "\", which cannot be read"},
        {[this] { subtitles_source = "file"; subtitles_file = dir_.file("x,y.srt"); },
         "The setting subtitles_file names the file \"" + dir_.file("x,y.srt") + "\", which cannot be read"},
        {[] { subtitles_source = "file"; subtitles_file = ""; },
         "The setting subtitles_file names the file \"\", which cannot be read"},
    };
    for (const Case& c : cases) {
        resetSettings();
        other_output = dir_.path();
        c.change();
        EXPECT_EQ(errorOf([&] { Encoder::checkSettings(Source::parse(source_)); }), "clip.mkv - " + c.message);
    }
}

TEST_F(SettingsCheck, OutputNamesLongerThanAFileNameAreRefused)
{
    // 251 bytes of stem give a 255-byte name: the longest there may be.
    const std::string fits = std::string(251, 'a') + ".mkv";
    EXPECT_EQ(errorOf([&] { Encoder::checkSettings(Source::parse(dir_.path() + "/" + fits)); }), "(no error)");
    // Without an extension to drop, ".dpg" makes it too long.
    const std::string bare = std::string(253, 'b');
    EXPECT_EQ(errorOf([&] { Encoder::checkSettings(Source::parse(dir_.path() + "/" + bare)); }),
              bare + " - The output name \"" + bare + ".dpg\" is longer than 255 bytes");
    // A name that is taken becomes "~1", which no longer fits.
    testenv::writeFile(dir_.file(std::string(251, 'a') + ".dpg"), "taken");
    std::string message = errorOf([&] { Encoder::checkSettings(Source::parse(dir_.path() + "/" + fits)); });
    EXPECT_NE(message.find("~1.dpg\" is longer than 255 bytes"), std::string::npos) << message;
    // Names are counted in bytes, not characters.
    std::string accents;
    for (int i = 0; i < 126; ++i)
        accents += "é";  // 252 bytes
    message = errorOf([&] { Encoder::checkSettings(Source::parse(dir_.path() + "/" + accents + ".mkv")); });
    EXPECT_NE(message.find("is longer than 255 bytes"), std::string::npos) << message;
}

}  // namespace
