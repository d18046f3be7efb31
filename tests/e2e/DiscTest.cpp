// Real disc structures made at test time: a DVD with two titles (PAL 16:9
// with two sound tracks, NTSC 4:3), four chapters each, as a VIDEO_TS folder
// and as an ISO image, and a VCD as a bin/cue image. Their pictures flash
// while their sound beeps, every second; each conversion is played back as
// the handheld plays it, and picture and sound must meet at every beep and
// end together.
#include "common/MediaFixtures.h"
#include "common/PlaybackCheck.h"
#include "common/TestEnv.h"
#include "core/ConfigurationManager.h"
#include "core/RuvixError.h"
#include "e2e/DpgCheck.h"
#include "e2e/RunningRuvix.h"
#include "encoder/Encoder.h"
#include "encoder/FailureCause.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <ostream>
#include <regex>

namespace fs = std::filesystem;
using playback::SyncClip;
using testenv::TempDir;

namespace {

// One picture at 24 fps.
constexpr double kTolerance = 0.040;
// Each title lasts 10 s; its chapters start at these seconds (dvdauthor
// puts each at the picture group that begins there).
constexpr int kTitleSeconds = 10;
const char* const kChapters = "0,2.4,4.8,7.2";
constexpr double kChapterStarts[] = {0, 2.4, 4.8, 7.2, kTitleSeconds};

SyncClip titleClip(const char* rate)
{
    SyncClip clip;
    clip.rate = rate;
    clip.seconds = kTitleSeconds;
    return clip;
}

// Made once for every process of the test program; no test changes them.
struct Discs {
    std::string folder, iso, vcdCue;

    Discs()
    {
        const std::string at = testenv::madeOnce("discs", make);
        folder = at + "/DVD";
        iso = at + "/dvd.iso";
        vcdCue = at + "/vcd.cue";
    }

    static void make(const std::string& at)
    {
        auto file = [&at](const std::string& name) { return at + "/" + name; };
        // Title 1: PAL 16:9, a second sound track at half the loudness. Title 2: NTSC 4:3.
        // B-frames as on real discs: a chapter's first pictures refer to the one before.
        SyncClip pal = titleClip("25");
        pal.codecs = {"-map", "0:v", "-map", "1:a", "-map", "1:a", "-filter:a:1", "volume=0.5",
                      "-target", "pal-dvd", "-bf", "2", "-aspect", "16:9"};
        playback::makeSyncClip(file("pal.mpg"), pal);
        SyncClip ntsc = titleClip("30000/1001");
        ntsc.codecs = {"-target", "ntsc-dvd", "-bf", "2", "-aspect", "4:3"};
        playback::makeSyncClip(file("ntsc.mpg"), ntsc);

        const std::string folder = file("DVD");
        for (const char* title : {"pal.mpg", "ntsc.mpg"})
            tool({"dvdauthor", "-o", folder, "-t", "-c", kChapters, file(title)});
        // The menu part takes the first title's standard.
        tool({"dvdauthor", "-o", folder, "-T"}, {"VIDEO_FORMAT=PAL"});
        tool({"genisoimage", "-quiet", "-dvd-video", "-o", file("dvd.iso"), folder});

        // A VCD: track 1 holds the disc's data, the film is track 2.
        SyncClip vcd = titleClip("25");
        vcd.seconds = 6;
        vcd.codecs = {"-target", "pal-vcd"};
        playback::makeSyncClip(file("vcd.mpg"), vcd);
        tool({"vcdimager", "-t", "vcd2", "-c", file("vcd.cue"), "-b", file("vcd.bin"), file("vcd.mpg")});
    }

    static void tool(const std::vector<std::string>& args, const std::vector<std::string>& env = {})
    {
        const testenv::RunResult r = testenv::run(args, env);
        if (r.status != 0)
            throw std::runtime_error(args.front() + " failed: " + r.out + r.err);
    }
};

const Discs& discs()
{
    static const std::unique_ptr<Discs> made = std::make_unique<Discs>();
    return *made;
}

enum class Device { Folder, Iso, VcdImage };

struct DiscCase {
    const char* name;
    Device device;
    const char* locator;  // the source without its device
    const char* rate;     // the title's frame rate
    int first = 0, last = 0;  // chapters; 0 for the whole title or track
    int soundTrack = -1;      // -1: the automatic choice
    int keptHeight = 0;       // with Keep Aspect: the picture's height; 0: the setting's size
};

void PrintTo(const DiscCase& c, std::ostream* os)
{
    *os << c.name;
}

std::string deviceOf(Device device)
{
    switch (device) {
    case Device::Folder: return discs().folder;
    case Device::Iso: return discs().iso;
    case Device::VcdImage: return discs().vcdCue;
    }
    return {};
}

std::string sourceOf(const DiscCase& c)
{
    std::string source = c.locator;
    if (c.first)
        source += " -chapter " + std::to_string(c.first) + "-" + std::to_string(c.last);
    return source + (c.device == Device::VcdImage ? " -cdrom-device " : " -dvd-device ") + deviceOf(c.device);
}

class DiscConversion : public ::testing::TestWithParam<DiscCase> {
protected:
    void SetUp() override
    {
        discs();
        ConfigurationManager::resetAllConfiguration();
        ConfigurationManager::initialize();
        settings = Settings::defaults();
        settings.other_temporary = tmp_.path();
        settings.other_output = out_.path();
    }
    void TearDown() override
    {
        ConfigurationManager::resetAllConfiguration();
        ConfigurationManager::initialize();
        settings = Settings::defaults();
        settings.other_temporary = testenv::home();
    }
    TempDir tmp_, out_;
    Settings settings = fixtures::testSettings();
};

// The percentage of an "Encoding in progress: N%" report, or -1.
int percentageOf(const std::string& message)
{
    static const std::regex shown(R"(Encoding in progress: ([0-9.]+)%)");
    std::smatch m;
    return std::regex_search(message, m, shown) ? static_cast<int>(std::stod(m[1].str())) : -1;
}

}  // namespace

TEST_P(DiscConversion, PictureAndSoundMeetAndEndTogether)
{
    const DiscCase& c = GetParam();
    const std::string source = sourceOf(c);
    if (c.soundTrack >= 0) {
        settings.audio_autotrack = false;
        settings.audio_track = c.soundTrack;
    }
    settings.video_keepaspect = c.keptHeight > 0;
    ConfigurationManager::saveConfiguration(settings);

    dpgcheck::RecordingReporter reporter(1, Encoder::total_progress(settings));
    Encoder::encode_files({Source::parse(source)}, settings, &reporter);
    const std::vector<std::string> written = dpgcheck::listFolder(out_.path());
    ASSERT_EQ(written.size(), 1u);
    const std::string dpg = out_.file(written.front());

    // The part of the title on the source's time line: the beeps from its
    // first whole second on belong to it.
    SyncClip part = titleClip(c.rate);
    if (c.device == Device::VcdImage)
        part.seconds = 6;
    double seconds = part.seconds;
    if (c.first) {
        part.soundStart = kChapterStarts[c.first - 1];
        part.seconds = static_cast<int>(std::ceil(kChapterStarts[c.last]));
        seconds = kChapterStarts[c.last] - kChapterStarts[c.first - 1];
    }
    const playback::Playback p = playback::measureSync(dpg, part);
    std::cout << c.name << ": " << p.summary() << "\n";

    // The part, within a few pictures (a chapter starts at its first picture that stands alone).
    EXPECT_NEAR(p.pictureSeconds, seconds, 0.25) << p.summary();
    EXPECT_NEAR(p.pictureSeconds, p.soundSeconds, 1.0 / p.fps + 1e-9) << p.summary();
    ASSERT_GE(p.beeps.size(), static_cast<std::size_t>(std::floor(seconds)) - 1) << p.summary();
    for (const playback::Beep& b : p.beeps)
        EXPECT_NEAR(b.offset(), 0, kTolerance) << "at " << b.second << " s: " << p.summary();

    // No picture decoded without the one it refers to (a blank frame).
    const playback::Picture first = playback::picture(dpg);
    std::size_t white = 0;
    for (char g : first.gray)
        white += static_cast<unsigned char>(g) > 200;
    EXPECT_LT(white, first.gray.size() * 3 / 4) << "the first picture is blank";
    if (c.keptHeight) {
        EXPECT_EQ(first.height, c.keptHeight) << "the title's shape";
    }

    // The chosen sound track: the second is half as loud.
    if (c.soundTrack == 129)
        EXPECT_LT(p.soundPeak, 0.35) << p.summary();
    else
        EXPECT_GT(p.soundPeak, 0.35) << p.summary();

    // The progress counts the part from its start to its end.
    std::vector<int> shown;
    for (const auto& report : reporter.reports)
        if (int percent = percentageOf(report.message); percent >= 0)
            shown.push_back(percent);
    ASSERT_FALSE(shown.empty());
    EXPECT_LE(shown.front(), 10) << "the first percentage shown";
    EXPECT_GE(shown.back(), 95) << "the last percentage shown";
}

INSTANTIATE_TEST_SUITE_P(
    Discs, DiscConversion,
    ::testing::Values(DiscCase{"PalWholeTitle", Device::Folder, "dvd://1", "25", 0, 0, -1, 144},
                      DiscCase{"PalFirstChapter", Device::Folder, "dvd://1", "25", 1, 1},
                      DiscCase{"PalChapters2to3", Device::Folder, "dvd://1", "25", 2, 3, -1, 144},
                      DiscCase{"PalLastChapter", Device::Folder, "dvd://1", "25", 4, 4},
                      DiscCase{"PalSecondSoundTrack", Device::Folder, "dvd://1", "25", 2, 3, 129},
                      DiscCase{"NtscWholeTitleIso", Device::Iso, "dvd://2", "30000/1001", 0, 0, -1, 192},
                      DiscCase{"NtscChapters1to2Iso", Device::Iso, "dvd://2", "30000/1001", 1, 2},
                      DiscCase{"NtscChapters3to4Iso", Device::Iso, "dvd://2", "30000/1001", 3, 4},
                      DiscCase{"VcdTrack", Device::VcdImage, "vcd://2", "25"}),
    [](const ::testing::TestParamInfo<DiscCase>& info) { return std::string(info.param.name); });

// What cannot be converted is refused on the command line with one line that
// says why, the same line the window shows, and nothing is written.
TEST(DiscErrors, OneLineSaysWhyFirst)
{
    const Discs& d = discs();
    TempDir missing;
    struct Case {
        std::string source, settings, cause;
    };
    const Case cases[] = {
        {"dvd://1 -chapter 5-6 -dvd-device " + d.folder, "",
         "Title 1 of the DVD has no chapters 5-6: its chapters are 1 to 4."},
        {"dvd://2 -chapter 3-7 -dvd-device " + d.iso, "",
         "Title 2 of the DVD has no chapters 3-7: its chapters are 1 to 4."},
        {"dvd://3 -dvd-device " + d.folder, "", "The DVD has no title 3: its titles are 1 to 2."},
        {"dvd://1 -dvd-device " + missing.file("nothing"), "",
         FailureCause::describe(FailureCause::Kind::NoDisc)},
        {"vcd://2 -cdrom-device " + missing.file("nothing.cue"), "",
         FailureCause::describe(FailureCause::Kind::NoDisc)},
        {"dvd://1 -dvd-device " + d.folder, "[AUDIO]\naudio_autotrack = False\naudio_track = 1\n",
         "dvd://1 -dvd-device " + d.folder + " has no sound track 2: its sound tracks are 129, 130."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        TempDir out;
        e2e::JobSetup setup("other_output = " + out.path() + "\n", c.settings);
        const testenv::RunResult r = testenv::runRuvix({"--dpg", c.source}, setup.env());
        EXPECT_EQ(r.status, 1) << r.err;
        const std::vector<std::string> lines = testenv::lines(r.err);
        std::vector<std::string> errors;
        for (const std::string& line : lines)
            if (line.rfind("ERROR", 0) == 0)
                errors.push_back(line);
        ASSERT_FALSE(errors.empty()) << r.err;
        EXPECT_EQ(errors.front(), "ERROR: " + c.cause) << r.err;
        // The window's line for the same failure.
        const std::size_t at = r.err.find("ERROR: ");
        EXPECT_EQ(FailureCause::summary(r.err.substr(at + 7)), c.cause) << r.err;
        EXPECT_EQ(dpgcheck::listFolder(out.path()), std::vector<std::string>{});
        EXPECT_EQ(dpgcheck::listFolder(setup.tmp.path()), std::vector<std::string>{});
    }
}
