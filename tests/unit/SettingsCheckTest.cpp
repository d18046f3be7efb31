// The checks made on a source's settings before any tool starts.
#include "common/TestEnv.h"
#include "encoder/SettingsCheck.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

using testenv::errorOf;

namespace {

// Gives each test usable settings and a source, a picture and a subtitle file that exist on disk.
// Clip and picture hold plain text, which is enough, since the checks do not refuse them for their
// content.
class SettingsCheck : public ::testing::Test {
protected:
    void SetUp() override
    {
        settings = Settings::defaults();
        // The output goes to the temporary folder as well, so the test decides which output names
        // are already taken.
        settings.other_output = dir_.path();
        source_ = dir_.file("clip.mkv");
        testenv::writeFile(source_, "not really a clip");
        picture_ = dir_.file("picture.png");
        testenv::writeFile(picture_, "a picture");
        // A comma in the name must not make a readable file fail.
        subtitles_ = dir_.file("a,b.srt");
        testenv::writeFile(subtitles_, "1\n00:00:00,000 --> 00:00:01,000\nHi\n");
    }
    // The lambdas in the tables below change this object through the captured this, so a case
    // takes effect when it is called and not when the table is built.
    Settings settings;
    testenv::TempDir dir_;
    std::string source_, picture_, subtitles_;
};

// Values at the edge of a range have to pass: dpg_version 0, a width of 1, frame rates 1 and 24.
// So do bad values in settings that another setting leaves unused, such as a negative MP2 rate
// with GSM sound or a missing subtitle file when the source is Auto.
TEST_F(SettingsCheck, UsableSettingsPass)
{
    const std::vector<std::function<void()>> cases = {
        [] {},
        [this] { settings.dpg_version = 0; },
        [this] { settings.audio_codec = AudioCodec::Vorbis; },
        [this] { settings.audio_codec = AudioCodec::Libgsm; settings.audio_bitrate_mp2 = -5; },  // not used by GSM
        [this] { settings.video_pixel = 0; settings.video_width = 1; },
        [this] { settings.video_autofps = false; settings.video_fps = 24; },
        [this] { settings.video_autofps = false; settings.video_fps = 1; },
        [this] { settings.video_fps = 0; },  // automatic: the setting is not used
        [this] { settings.dpg_quality = Quality::DoublePass; settings.video_autofps = false; settings.video_fps = 24; },
        [this] { settings.dpg_quality = Quality::DoublePass; settings.video_fps = 15; },  // automatic: 24 for two passes
        [this] { settings.audio_bitrate_mp2 = 0; },  // becomes the nearest accepted rate
        [this] { settings.other_thumbnail = picture_; },
        [this] { settings.dpg_version = 3; settings.other_thumbnail = "/nowhere/picture.png"; },  // only version 4 shows it
        [this] { settings.subtitles_source = SubtitleSource::File; settings.subtitles_file = subtitles_; },
        [this] { settings.subtitles_source = SubtitleSource::Auto; settings.subtitles_file = "/nowhere/subs.srt"; },
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        // Starts afresh, or the changes of earlier cases would add up. The defaults also replace
        // the output folder, so it has to be set again.
        settings = Settings::defaults();
        settings.other_output = dir_.path();
        cases[i]();
        EXPECT_EQ(errorOf([&] { Encoder::checkSettings(Source::parse(source_), settings); }), "(no error)") << "case " << i;
    }
}

// The whole text is compared, so a new wording or a new range in the checks has to be carried over
// to this table.
TEST_F(SettingsCheck, SettingsThatCannotWorkAreRefusedByName)
{
    struct Case {
        std::function<void()> change;
        std::string message;  // after "clip.mkv - "
    };
    // Several cases lie just outside what passes above: dpg_version 5 and -1, a width of 0, and an
    // MP2 rate of -1 where 0 is accepted. A frame rate of 15 is within 1 to 24 and still refused,
    // because two passes need 24. The thumbnail cases set no version, so they count on a default
    // of 4. A folder is refused like a missing file, and "x,y.srt" fails because it does not
    // exist, not for its comma.
    const std::vector<Case> cases = {
        {[this] { settings.dpg_version = 5; }, "The setting dpg_version is 5, but it must be between 0 and 4"},
        {[this] { settings.dpg_version = -1; }, "The setting dpg_version is -1, but it must be between 0 and 4"},
        {[this] { settings.audio_codec = Choice<AudioCodec>("mp3"); },
         "The setting audio_codec is \"mp3\", but it must be one of mp2, vorbis, libgsm"},
        {[this] { settings.video_pixel = 4; }, "The setting video_pixel is 4, but it must be between 0 and 3"},
        {[this] { settings.video_width = 0; }, "The setting video_width is 0, but it must be between 1 and 256"},
        {[this] { settings.video_width = 4000; }, "The setting video_width is 4000, but it must be between 1 and 256"},
        {[this] { settings.video_autofps = false; settings.video_fps = 0; },
         "The setting video_fps is 0, but it must be between 1 and 24"},
        {[this] { settings.video_autofps = false; settings.video_fps = 60; },
         "The setting video_fps is 60, but it must be between 1 and 24"},
        {[this] { settings.dpg_quality = Quality::DoublePass; settings.video_autofps = false; settings.video_fps = 15; },
         "The setting video_fps is 15, but with extra high quality (doublepass) it must be 24"},
        {[this] { settings.audio_bitrate_mp2 = -128; },
         "The setting audio_bitrate_mp2 is -128, but a bit rate cannot be negative"},
        {[this] { settings.audio_bitrate_mp2 = -1; }, "The setting audio_bitrate_mp2 is -1, but a bit rate cannot be negative"},
        {[this] { settings.other_thumbnail = dir_.file("missing.png"); },
         "The setting other_thumbnail names the file \"" + dir_.file("missing.png") + "\", which cannot be read"},
        {[this] { settings.other_thumbnail = dir_.path(); },
         "The setting other_thumbnail names the file \"" + dir_.path() + "\", which cannot be read"},
        {[this] { settings.subtitles_source = SubtitleSource::File; settings.subtitles_file = dir_.file("x,y.srt"); },
         "The setting subtitles_file names the file \"" + dir_.file("x,y.srt") + "\", which cannot be read"},
        {[this] { settings.subtitles_source = SubtitleSource::File; settings.subtitles_file = ""; },
         "The setting subtitles_file names the file \"\", which cannot be read"},
    };
    for (const Case& c : cases) {
        settings = Settings::defaults();
        settings.other_output = dir_.path();
        c.change();
        // The error begins with the source's file name without its folder.
        EXPECT_EQ(errorOf([&] { Encoder::checkSettings(Source::parse(source_), settings); }), "clip.mkv - " + c.message);
    }
}

// The output name is the source's stem plus ".dpg". The sources named here are not created, so the
// check has to work without them being on disk.
TEST_F(SettingsCheck, OutputNamesLongerThanAFileNameAreRefused)
{
    // 251 bytes of stem give a 255-byte name: the longest there may be.
    const std::string fits = std::string(251, 'a') + ".mkv";
    // 251 + 4 = 255 bytes. This has to run before a file of that output name is written further
    // down, which changes the answer for the same source.
    EXPECT_EQ(errorOf([&] { Encoder::checkSettings(Source::parse(dir_.path() + "/" + fits), settings); }), "(no error)");
    // Without an extension to drop, ".dpg" makes it too long.
    const std::string bare = std::string(253, 'b');
    // 253 + 4 = 257 bytes, and the message quotes the output name in full.
    EXPECT_EQ(errorOf([&] { Encoder::checkSettings(Source::parse(dir_.path() + "/" + bare), settings); }),
              bare + " - The output name \"" + bare + ".dpg\" is longer than 255 bytes");
    // A name that is taken becomes "~1", which no longer fits.
    testenv::writeFile(dir_.file(std::string(251, 'a') + ".dpg"), "taken");
    // The stem, "~1" and ".dpg" make 251 + 2 + 4 = 257 bytes, so the source that passed before is
    // now refused.
    std::string message = errorOf([&] { Encoder::checkSettings(Source::parse(dir_.path() + "/" + fits), settings); });
    EXPECT_NE(message.find("~1.dpg\" is longer than 255 bytes"), std::string::npos) << message;
    // Names are counted in bytes, not characters.
    std::string accents;
    // The letter takes two bytes in UTF-8, so 126 of them and ".dpg" make 256 bytes, one too many,
    // though they are just 130 characters.
    for (int i = 0; i < 126; ++i)
        accents += "é";  // 252 bytes
    message = errorOf([&] { Encoder::checkSettings(Source::parse(dir_.path() + "/" + accents + ".mkv"), settings); });
    EXPECT_NE(message.find("is longer than 255 bytes"), std::string::npos) << message;
}

}  // namespace
