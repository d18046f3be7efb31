// Settings and paths that the outside tools read in their own ways: subtitle
// files and fonts in mencoder's lists and patterns, temporary folders holding
// the decoder's option separators, pixel formats and MP2 bit rates the tools
// do not take as they are, and settings refused before any tool starts.
#include "common/MediaFixtures.h"
#include "common/TestEnv.h"
#include "core/ConfigurationManager.h"
#include "e2e/Clips.h"
#include "e2e/DpgCheck.h"
#include "encoder/AudioEncoder.h"
#include "encoder/Encoder.h"
#include "encoder/VideoEncoder.h"
#include "encoder/WorkFiles.h"
#include "unit/StderrCapture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <functional>
#include <memory>

namespace fs = std::filesystem;
using dpgcheck::listFolder;
using dpgcheck::RecordingReporter;

namespace {

using e2e::Clips;

// Shared by the fixture and the two parameterized suites derived from it. gtest runs the inherited
// set-up and tear-down once for each suite, so one suite drops the clips and the next builds its
// own set.
std::unique_ptr<Clips> hostileClips;

// Each test gets a fresh fixture with two folders of its own. A test changes settings, runs either
// the whole batch through encode() or a single encoder step, and then looks at the result and at
// what is left in the folders.
class HostileSettings : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The inherited function runs again for derived suites, so an existing set must not be
        // replaced while it is in use.
        if (!hostileClips)
            hostileClips = std::make_unique<Clips>();
    }
    static void TearDownTestSuite() { hostileClips.reset(); }

    void SetUp() override
    {
        // The configuration is reached through static functions and encode() saves to it, so it
        // outlives a fixture. It is reset on both sides of a test to keep one test's values from
        // reaching the next.
        ConfigurationManager::resetAllConfiguration();
        ConfigurationManager::initialize();
        settings = Settings::defaults();
        // The tests read the listings of these two folders, so whoever assigns settings afresh has
        // to set both paths again.
        settings.other_temporary = tmp_.path();
        settings.other_output = work_.path();
    }
    void TearDown() override
    {
        ConfigurationManager::resetAllConfiguration();
        ConfigurationManager::initialize();
    }

    // Copies a shared clip into the work folder under a name of the test's choosing, since output
    // names and messages are built from the source's name. copy_file throws if the target exists,
    // so a name can be used once per test.
    std::string copyClip(const std::string& clip, const std::string& name)
    {
        std::string target = work_.file(name);
        fs::copy_file((*hostileClips)[clip], target);
        return target;
    }

    // The whole batch for one source with the settings as they are (saved
    // first, as the window does).
    void encode(const std::string& source, RecordingReporter* reporter = nullptr)
    {
        ConfigurationManager::saveConfiguration(settings);
        RecordingReporter own(1, Encoder::total_progress(settings));
        // A caller passes its own reporter when it wants to read the reports afterwards, also
        // after an exception. The local one is gone when the call ends.
        Encoder::encode_files({Source::parse(source)}, settings, reporter ? reporter : &own);
    }

    // Sources and finished files stay apart from the tools' temporary files, so that each listing
    // can be compared exactly.
    testenv::TempDir work_;
    testenv::TempDir tmp_;
    Settings settings = fixtures::testSettings();
};

// The video stream of a short preview encode with the current settings.
std::vector<std::uint8_t> previewStream(const std::string& source, const Settings& settings)
{
    std::vector<std::uint8_t> stream;
    {
        // The bytes must be read inside this block: the temporary files go away together with the
        // WorkFiles object.
        WorkFiles work(settings.other_temporary);
        Encoder::encode_video(work, Source::parse(source), "clip", settings, nullptr, true);
        stream = testenv::readBytes(work.video());
    }
    // Two empty streams would compare equal and prove nothing. An ASSERT cannot be used here, as
    // it returns no value from a function that needs one.
    EXPECT_FALSE(stream.empty());
    return stream;
}

// Encodes the same source without and with subtitles. If the path were split at one of its commas,
// the file would not be found and both streams would come out alike.
TEST_F(HostileSettings, SubtitleFileWithCommasInItsPathIsRendered)
{
    std::string source = copyClip("stereo.mkv", "clip.mkv");
    fs::create_directories(work_.file("a,b"));
    std::string subtitles = work_.file("a,b/subs, first.srt");
    testenv::writeFile(subtitles, "1\n00:00:00,000 --> 00:00:02,000\nHELLO, WORLD\n");
    settings.subtitles_encoding = "utf-8";

    settings.subtitles_source = SubtitleSource::Disable;
    std::vector<std::uint8_t> plain = previewStream(source, settings);
    settings.subtitles_source = SubtitleSource::File;
    settings.subtitles_file = subtitles;
    std::vector<std::uint8_t> withSubtitles = previewStream(source, settings);
    EXPECT_NE(withSubtitles, plain) << "the subtitles were not drawn";
}

// In a fontconfig pattern an unescaped "-" ends the family name and begins the point size, so
// "Ruvix-Test Face" would be looked up as "Ruvix". The alias leads the full name to DejaVu Serif,
// so an encode with it must match one with that font byte for byte.
TEST_F(HostileSettings, FontNamesWithADashReachTheFontWanted)
{
    // A face whose name holds "-", made known to fontconfig for the tools.
    testenv::writeFile(tmp_.file("fonts.conf"),
                       "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n<fontconfig>\n"
                       "  <include ignore_missing=\"yes\">/etc/fonts/fonts.conf</include>\n"
                       "  <alias binding=\"strong\"><family>Ruvix-Test Face</family>"
                       "<prefer><family>DejaVu Serif</family></prefer></alias>\n</fontconfig>\n");
    const char* before = std::getenv("FONTCONFIG_FILE");
    // Copied because the pointer from getenv may no longer hold the old value after setenv. From
    // here on the pointer only tells an unset variable from a set one.
    std::string saved = before ? before : "";
    // Set before the first encode, because child processes inherit the environment as it is when
    // they start.
    setenv("FONTCONFIG_FILE", tmp_.file("fonts.conf").c_str(), 1);

    std::string source = copyClip("stereo.mkv", "clip.mkv");
    testenv::writeFile(work_.file("subs.srt"), "1\n00:00:00,000 --> 00:00:02,000\nHELLO WORLD\n");
    settings.subtitles_source = SubtitleSource::File;
    settings.subtitles_file = work_.file("subs.srt");
    settings.subtitles_encoding = "utf-8";
    auto withFont = [&](const std::string& face) {
        settings.subtitles_font = face;
        return previewStream(source, settings);
    };
    std::vector<std::uint8_t> dashed = withFont("Ruvix-Test Face");
    std::vector<std::uint8_t> serif = withFont("DejaVu Serif");
    std::vector<std::uint8_t> sans = withFont("DejaVu Sans");  // what an unknown name falls back to

    // Restored before the assertions: a failing ASSERT leaves the test at once, and the changed
    // variable would stay for the tests that follow.
    if (before)
        setenv("FONTCONFIG_FILE", saved.c_str(), 1);
    else
        unsetenv("FONTCONFIG_FILE");
    // If serif and sans looked the same, a dashed name that fell back to sans would pass the next
    // check unnoticed.
    ASSERT_NE(serif, sans) << "the fonts cannot be told apart in this picture";
    EXPECT_EQ(dashed, serif);
}

struct FolderCase {
    const char* label;
    const char* codec;
    int version;
};

// WithParamInterface adds only the parameter. TestWithParam would bring in a second
// ::testing::Test base beside the one from HostileSettings.
class OddTemporaryFolder : public HostileSettings, public ::testing::WithParamInterface<FolderCase> {};

// The decoder's -ao option splits at ":" and ","; "%" is the configuration
// file's own sign.
TEST_P(OddTemporaryFolder, EncodesEveryCodec)
{
    const FolderCase& c = GetParam();
    std::string temporary = tmp_.file("t:e,m=p 100%");
    // Reads like a reference to the dpg_version setting in the configuration file's notation.
    // encode() saves this path, and the finished file is looked for under the literal name.
    std::string output = work_.file("out 100% %(dpg_version)s");
    fs::create_directories(temporary);
    fs::create_directories(output);
    settings.other_temporary = temporary;
    settings.other_output = output;
    settings.audio_codec = Choice<AudioCodec>(c.codec);
    settings.dpg_version = c.version;
    std::string source = copyClip("stereo.mkv", "clip, a:b.mkv");
    encode(source);

    dpgcheck::Expect expect;
    expect.version = c.version;
    expect.codec = c.codec;
    expect.channels = std::string(c.codec) == "libgsm" ? 1 : 2;  // GSM is mono
    dpgcheck::check(output + "/clip, a:b.dpg", expect);
    // Success also means that no temporary file is left and no tool is still running as a child.
    EXPECT_EQ(listFolder(temporary), std::vector<std::string>{});
    EXPECT_EQ(dpgcheck::toolChildren(), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Codecs, OddTemporaryFolder,
                         ::testing::Values(FolderCase{"vorbis", "vorbis", 4}, FolderCase{"gsm", "libgsm", 3},
                                           FolderCase{"mp2", "mp2", 4}),
                         [](const auto& info) { return std::string(info.param.label); });

// A path such as "-scratch/..." could be taken for an option by a tool. This runs the real program
// with its own HOME and working directory, so the fixture's settings play no part.
TEST_F(HostileSettings, RelativeTemporaryFolderStartingWithADash)
{
    // As a user would have it: a hand-written configuration, a relative
    // source, the program started in the folder that holds both.
    testenv::TempDir home;
    fs::create_directories(home.path() + "/.config/ruvix");
    fs::create_directories(work_.file("-scratch"));
    testenv::writeFile(home.path() + "/.config/ruvix/config.ini",
                       "[GENERAL]\nother_temporary = -scratch\n[AUDIO]\naudio_codec = vorbis\n");
    copyClip("stereo.mkv", "clip.mkv");
    testenv::RunResult r = testenv::runRuvix({"--dpg", "clip.mkv"}, {"HOME=" + home.path()}, work_.path());
    ASSERT_EQ(r.status, 0) << r.err;
    dpgcheck::Expect expect;
    expect.codec = "vorbis";
    // The configuration names no output folder, so the DPG file is expected beside its source.
    dpgcheck::check(work_.file("clip.dpg"), expect);
    EXPECT_EQ(listFolder(work_.file("-scratch")), std::vector<std::string>{});
}

TEST_F(HostileSettings, FallbackFrameGrabWithARelativeTemporaryFolder)
{
    std::string source = copyClip("stereo.mkv", "clip.mkv");
    settings.other_temporary = fs::relative(tmp_.path(), fs::current_path()).string();
    ASSERT_FALSE(fs::path(settings.other_temporary).is_absolute());
    // Held in an optional so that it can be destroyed before the test ends and the folder checked
    // afterwards.
    std::optional<WorkFiles> work(std::in_place, settings.other_temporary);
    const Encoder::EncodedVideo video = Encoder::encode_video(*work, Source::parse(source), "clip", settings, nullptr, true);
    RecordingReporter reporter(1, 104);
    // Without a player started ahead, the thumbnail comes from the plain grab.
    std::string error = testenv::errorOf([&] { Encoder::conv_thumb(*work, "clip", 30, settings, video, reporter); });
    // The text errorOf gives when the call threw nothing.
    EXPECT_EQ(error, "(no error)");
    EXPECT_EQ(fs::file_size(work->thumbnail()), 98304u);
    work.reset();
    EXPECT_EQ(listFolder(tmp_.path()), std::vector<std::string>{});
}

TEST_F(HostileSettings, EveryPixelFormatEncodesAndIsKeptInTheHeader)
{
    std::string source = copyClip("stereo.mkv", "clip.mkv");
    settings.dpg_quality = Quality::Low;
    for (int pixel : {0, 1, 2, 3}) {
        SCOPED_TRACE(pixel);
        settings.video_pixel = pixel;
        encode(source);
        dpgcheck::Expect expect;
        expect.pixel = pixel;
        dpgcheck::check(work_.file("clip.dpg"), expect);
        // All four rounds write the same name. Without the removal, a file from an earlier round
        // could stand in for one that was not written.
        fs::remove(work_.file("clip.dpg"));
    }
}

struct RateCase {
    const char* clip;
    int version;
    bool mono;
    int requested;
    int used;
};

class RefusedMp2Rate : public HostileSettings, public ::testing::WithParamInterface<RateCase> {};

// Runs the sound encoder alone. The rate is checked twice: in the warning the user sees, and in
// the sound file itself.
TEST_P(RefusedMp2Rate, EncodesAtTheNearestAcceptedRateWithAWarning)
{
    const RateCase& c = GetParam();
    std::string source = copyClip(c.clip, c.clip);
    settings.dpg_version = c.version;
    settings.audio_mono = c.mono;
    settings.audio_bitrate_mp2 = c.requested;
    WorkFiles work(settings.other_temporary);
    StderrCapture log;
    Encoder::EncodeAudioThread audio(work, Source::parse(source), c.clip, settings);
    audio.start();
    // Joined before the log is read, so that the thread has written all its lines.
    audio.join();
    std::string text = log.text();
    log.restore();
    EXPECT_EQ(audio.getErrorMessage(), std::nullopt);
    std::string warning = "WARNING: " + std::string(c.clip) + " - The MP2 encoder does not accept " +
                          std::to_string(c.requested) + " kbit/s for this sound; " + std::to_string(c.used) +
                          " kbit/s is used instead\n";
    EXPECT_NE(text.find(warning), std::string::npos) << text;
    // The work file is opened with the mp3 demuxer, which also reads MP2, so codec_name has to
    // confirm the layer. nw=1 leaves out the section wrappers, and the output is just the two
    // lines compared below.
    testenv::RunResult probe = testenv::run({"ffprobe", "-v", "error", "-f", "mp3", "-show_entries",
                                             "stream=codec_name,bit_rate", "-of", "default=nw=1",
                                             work.sound()});
    EXPECT_EQ(probe.out, "codec_name=mp2\nbit_rate=" + std::to_string(c.used * 1000) + "\n");
}

// MPEG-1 Layer II keeps 32, 48, 56 and 80 kbit/s for mono and 224 and above for stereo. For 80 in
// stereo, 64 and 96 are equally near and the lower one is taken. The last two rows leave
// audio_mono off and still end at 192, the highest mono rate: version 0 and a mono source count as
// mono too.
INSTANTIATE_TEST_SUITE_P(Rates, RefusedMp2Rate,
                         ::testing::Values(RateCase{"stereo.mkv", 4, false, 32, 64},
                                           RateCase{"stereo.mkv", 4, false, 48, 64},
                                           RateCase{"stereo.mkv", 3, false, 56, 64},
                                           RateCase{"stereo.mkv", 2, false, 80, 64},
                                           RateCase{"stereo.mkv", 4, true, 224, 192},
                                           RateCase{"stereo.mkv", 4, true, 256, 192},
                                           RateCase{"stereo.mkv", 0, false, 320, 192},
                                           RateCase{"mono.mp4", 4, false, 384, 192}));

// Every setting that cannot give a valid file stops the source before any
// tool starts, and names itself.
TEST_F(HostileSettings, SettingsThatCannotWorkAreRefusedBeforeAnyTool)
{
    std::string source = copyClip("stereo.mkv", "clip.mkv");
    struct Case {
        // Run inside the loop, after the defaults are back, and not while the table is built.
        std::function<void()> change;
        std::string fragment;
    };
    const std::vector<Case> cases = {
        {[this] { settings.audio_codec = Choice<AudioCodec>("mp3"); }, "audio_codec is \"mp3\""},
        {[this] { settings.dpg_version = 7; }, "dpg_version is 7, but it must be between 0 and 4"},
        {[this] { settings.other_thumbnail = work_.file("gone.png"); }, "other_thumbnail names the file"},
        {[this] {
             settings.subtitles_source = SubtitleSource::File;
             settings.subtitles_file = work_.file("gone, really.srt");
         },
         "subtitles_file names the file"},
        {[this] {
             settings.video_autofps = false;
             settings.video_fps = 0;
         },
         "video_fps is 0, but it must be between 1 and 24"},
        {[this] {
             settings.video_autofps = false;
             settings.video_fps = 60;
         },
         "video_fps is 60"},
        {[this] {
             // 15 lies within the range of 1 to 24, so it is the combination with doublepass that
             // is refused.
             settings.dpg_quality = Quality::DoublePass;
             settings.video_autofps = false;
             settings.video_fps = 15;
         },
         "video_fps is 15, but with extra high quality (doublepass) it must be 24"},
        {[this] { settings.video_width = 4000; }, "video_width is 4000, but it must be between 1 and 256"},
        {[this] { settings.video_width = 0; }, "video_width is 0"},
        {[this] { settings.video_pixel = 9; }, "video_pixel is 9"},
        {[this] { settings.audio_bitrate_mp2 = -1; }, "audio_bitrate_mp2 is -1, but a bit rate cannot be negative"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fragment);
        // Starts from the defaults again; otherwise a bad value from an earlier case could be the
        // one named in the message.
        settings = Settings::defaults();
        settings.other_temporary = tmp_.path();
        settings.other_output = work_.path();
        c.change();
        RecordingReporter reporter(1, 104);
        std::string message = testenv::errorOf([&] { encode(source, &reporter); });
        // rfind from position 0 finds the text only at the very start, so the message must begin
        // with the source's name.
        EXPECT_EQ(message.rfind("clip.mkv - The setting ", 0), 0u) << message;
        EXPECT_NE(message.find(c.fragment), std::string::npos) << message;
        // gtest evaluates the streamed part only on failure, so front() is not called on an empty
        // list.
        EXPECT_TRUE(reporter.reports.empty()) << reporter.reports.front().message;  // no step began
        EXPECT_EQ(listFolder(work_.path()), std::vector<std::string>{"clip.mkv"});
        EXPECT_EQ(listFolder(tmp_.path()), std::vector<std::string>{});
    }
    // A name too long for the file system, from a source name that fits.
    settings = Settings::defaults();
    settings.other_temporary = tmp_.path();
    settings.other_output = work_.path();
    // 253 bytes fit the usual limit of 255 for a file name, but with ".dpg" added they become 257.
    // The name has no dot, so nothing is cut off before the extension is added.
    std::string longName = std::string(253, 'n');
    fs::copy_file(source, work_.file(longName));
    std::string message = testenv::errorOf([&] { encode(work_.file(longName)); });
    EXPECT_EQ(message, longName + " - The output name \"" + longName + ".dpg\" is longer than 255 bytes");
}

}  // namespace
