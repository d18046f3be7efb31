// The batch as the user runs it: real clips made by ffmpeg, the real tools,
// every DPG file checked on its own terms (header, block layout, streams by
// ffprobe, GOP table against the start codes, thumbnail).
#include "common/MediaFixtures.h"
#include "common/MountOrSkip.h"
#include "common/TestEnv.h"
#include "core/ChildProcess.h"
#include "core/ConfigurationManager.h"
#include "core/RuvixError.h"
#include "e2e/Clips.h"
#include "e2e/DpgCheck.h"
#include "encoder/Encoder.h"

#include <gtest/gtest.h>

#include <sys/mount.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;
using dpgcheck::listFolder;
using dpgcheck::RecordingReporter;

namespace {

using e2e::Clips;

std::unique_ptr<Clips> clips;

class EncodeFiles : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (!clips)
            clips = std::make_unique<Clips>();
        // GLib starts its helper thread with the first child process; start it
        // here so that thread counts compare like with like.
        runTool({"true"}, "TRUE");
    }
    static void TearDownTestSuite() { clips.reset(); }

    void SetUp() override
    {
        ConfigurationManager::resetAllConfiguration();
        ConfigurationManager::initialize();
        settings = Settings::defaults();
        settings.other_temporary = tmp_.path();
        settings.other_output = work_.path();
    }

    void TearDown() override
    {
        if (savedPath_)
            setenv("PATH", savedPath_->c_str(), 1);
        ConfigurationManager::resetAllConfiguration();
        ConfigurationManager::initialize();
        settings = Settings::defaults();
        settings.other_temporary = testenv::home();
    }

    // The settings as the window leaves them before a batch: in the settings
    // and saved in the user configuration file.
    void saveSettings() { ConfigurationManager::saveConfiguration(settings); }

    // A copy of a clip in the work folder under another name.
    std::string copyClip(const std::string& clip, const std::string& name)
    {
        std::string target = work_.file(name);
        fs::copy_file((*clips)[clip], target);
        return target;
    }

    // A stand-in `name` with the shell script `script`, first on PATH for
    // this test (in the work folder's "bin").
    void putFirstOnPath(const std::string& name, const std::string& script)
    {
        fs::create_directories(work_.file("bin"));
        testenv::writeFile(work_.file("bin/" + name), script);
        fs::permissions(work_.file("bin/" + name), fs::perms::owner_all);
        if (!savedPath_) {
            savedPath_ = std::getenv("PATH");
            setenv("PATH", (work_.file("bin") + ":" + *savedPath_).c_str(), 1);
        }
    }

    void expectNothingLeft(const std::vector<std::string>& expectedInWork)
    {
        EXPECT_EQ(listFolder(work_.path()), expectedInWork);
        EXPECT_EQ(listFolder(tmp_.path()), std::vector<std::string>{});
        EXPECT_EQ(dpgcheck::toolChildren(), std::vector<std::string>{});
    }

    testenv::TempDir work_;
    testenv::TempDir tmp_;
    std::optional<std::string> savedPath_;
    Settings settings = fixtures::testSettings();
};

// The steps of one encoded source after its display name, without the
// tool's percentages.
std::vector<std::string> stepMessages(const RecordingReporter& reporter, const std::string& name)
{
    std::vector<std::string> steps;
    for (const auto& r : reporter.reports) {
        EXPECT_TRUE(r.message.starts_with(name + " - ")) << r.message;
        std::string step = r.message.substr(std::min(r.message.size(), name.size() + 3));
        if (!step.starts_with("Encoding in progress: "))
            steps.push_back(step);
    }
    return steps;
}

struct MatrixCase {
    const char* label;
    const char* clip;
    const char* name;  // the source's file name in the work folder
    int version;
    const char* codec;
    const char* quality;
    bool keepAspect;
    int frequency;
    int channels;
    int height;
    int fps;
    bool beside = false;  // written beside the source rather than into the output folder
};

class EncodeMatrix : public EncodeFiles, public ::testing::WithParamInterface<MatrixCase> {};

TEST_P(EncodeMatrix, WritesACompleteDpgFile)
{
    const MatrixCase& c = GetParam();
    std::string source = copyClip(c.clip, c.name);
    settings.other_output = c.beside ? std::string() : work_.path();
    settings.dpg_version = c.version;
    settings.audio_codec = Choice<AudioCodec>(c.codec);
    settings.dpg_quality = Choice<Quality>(c.quality);
    settings.video_keepaspect = c.keepAspect;
    settings.audio_frequency = c.frequency;
    saveSettings();

    RecordingReporter reporter(1, Encoder::total_progress(settings));
    Encoder::encode_files({Source::parse(source)}, settings, &reporter);

    std::string stem = fs::path(c.name).stem().string();
    std::string output = work_.file(stem + ".dpg");
    dpgcheck::Expect expect;
    expect.version = c.version;
    expect.codec = c.codec;
    expect.channels = c.channels;
    expect.rate = c.frequency;
    expect.height = c.height;
    expect.fps = c.fps;
    dpgcheck::check(output, expect);
    std::vector<std::string> names = {c.name, stem + ".dpg"};
    std::sort(names.begin(), names.end());
    expectNothingLeft(names);

    // The units of the table: the encoding phase comes to at least 100 (200
    // for two passes) and is topped up to exactly that when it falls short;
    // then one unit for each later step.
    std::vector<std::string> expectedSteps = {"Starting encoding process", "Finishing encoding process"};
    auto steps = stepMessages(reporter, fs::path(source).filename().string());
    std::vector<std::string> tail = {"Generating GOP offsets", "Generating header", "Writing video file"};
    if (c.version == 4)
        tail.insert(tail.begin() + 1, "Generating thumbnail");
    expectedSteps.insert(expectedSteps.end(), tail.begin(), tail.end());
    EXPECT_EQ(steps, expectedSteps);
    auto gop = std::find_if(reporter.reports.begin(), reporter.reports.end(),
                            [](const auto& r) { return r.message.ends_with("Generating GOP offsets"); });
    ASSERT_NE(gop, reporter.reports.end());
    int encodingUnits = gop->overall - 1;
    int phase = std::string(c.quality) == "doublepass" ? 200 : 100;
    EXPECT_GE(encodingUnits, phase);
    EXPECT_EQ(reporter.reports.back().overall, encodingUnits + static_cast<int>(tail.size()));
    if (encodingUnits == phase) {
        EXPECT_EQ(reporter.reports.back().overall, Encoder::total_progress(settings));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Sources, EncodeMatrix,
    ::testing::Values(
        MatrixCase{"v0_mp2_low", "stereo.mkv", "stereo.mkv", 0, "mp2", "low", false, 32000, 1, 192, 15},
        MatrixCase{"v1_gsm_normal_mono", "mono.mp4", "mono.mp4", 1, "libgsm", "normal", false, 32000, 1, 192, 15},
        MatrixCase{"v3_vorbis_high_wide", "wide.mkv", "wide.mkv", 3, "vorbis", "high", true, 44100, 2, 144, 20},
        MatrixCase{"v2_mp2_doublepass_portrait", "portrait.mkv", "portrait.mkv", 2, "mp2", "doublepass", true,
                   32000, 2, 192, 24},
        MatrixCase{"v4_vorbis_normal_surround", "surround.mkv", "surround.mkv", 4, "vorbis", "normal", false,
                   22050, 2, 192, 15},
        MatrixCase{"v4_gsm_low_dvd", "dvd.vob", "dvd.vob", 4, "libgsm", "low", false, 22050, 1, 192, 15},
        MatrixCase{"v4_mp2_high_odd_name_beside", "stereo.mkv", "it's a \"clip\" – ñandú Øre.mkv", 4, "mp2",
                   "high", false, 44100, 2, 192, 15, true}),
    [](const auto& info) { return std::string(info.param.label); });

// A source's own configuration file replaces the user settings for that source
// only, also where the batch did not prepare for it (GOP table, snapshot
// folder, pass folder).
TEST_F(EncodeFiles, SourceConfigurationOverridesTheBatchSettings)
{
    std::string own = copyClip("stereo.mkv", "own.mkv");
    std::string plain = copyClip("stereo.mkv", "plain.mkv");
    std::string red = copyClip("stereo.mkv", "red.mkv");

    settings.dpg_version = 1;
    settings.other_thumbnail = (*clips)["red.png"];
    settings.dpg_quality = Quality::Normal;
    settings.audio_codec = AudioCodec::Mp2;
    saveSettings();

    settings.dpg_version = 4;
    ConfigurationManager::saveConfiguration(settings, Source::parse(red));  // keeps the red picture
    settings.other_thumbnail.clear();
    settings.dpg_quality = Quality::DoublePass;
    settings.audio_codec = AudioCodec::Libgsm;
    ConfigurationManager::saveConfiguration(settings, Source::parse(own));
    ConfigurationManager::loadConfiguration(settings);
    ASSERT_EQ(settings.dpg_version, 1);

    RecordingReporter reporter(3, Encoder::total_progress(settings));
    Encoder::encode_files({Source::parse(own), Source::parse(plain), Source::parse(red)}, settings, &reporter);

    dpgcheck::Expect ownExpect;
    ownExpect.version = 4;
    ownExpect.codec = "libgsm";
    ownExpect.channels = 1;
    ownExpect.fps = 24;
    dpgcheck::check(work_.file("own.dpg"), ownExpect);

    dpgcheck::Expect plainExpect;
    plainExpect.version = 1;
    dpgcheck::check(work_.file("plain.dpg"), plainExpect);

    dpgcheck::Expect redExpect;
    redExpect.version = 4;
    redExpect.thumbnailVaries = false;
    dpgcheck::check(work_.file("red.dpg"), redExpect);
    std::vector<std::uint8_t> thumb = dpgcheck::thumbnail(work_.file("red.dpg"));
    ASSERT_EQ(thumb.size(), 98304u);
    for (std::size_t i = 0; i < thumb.size(); i += 2)
        ASSERT_EQ(thumb[i] | thumb[i + 1] << 8, 0x801F) << "pixel " << i / 2;

    expectNothingLeft({"own.dpg", "own.mkv", "plain.dpg", "plain.mkv", "red.dpg", "red.mkv"});
}

TEST_F(EncodeFiles, ExistingOutputsAreNeverReplaced)
{
    std::string source = copyClip("stereo.mkv", "movie.mkv");
    testenv::writeFile(work_.file("movie.dpg"), "mine");
    testenv::writeFile(work_.file("movie~1.dpg"), "mine too");
    settings.dpg_version = 2;
    settings.dpg_quality = Quality::Low;
    saveSettings();
    RecordingReporter reporter(1, Encoder::total_progress(settings));
    Encoder::encode_files({Source::parse(source)}, settings, &reporter);
    EXPECT_EQ(testenv::readFile(work_.file("movie.dpg")), "mine");
    EXPECT_EQ(testenv::readFile(work_.file("movie~1.dpg")), "mine too");
    dpgcheck::Expect expect;
    expect.version = 2;
    dpgcheck::check(work_.file("movie~2.dpg"), expect);
    expectNothingLeft({"movie.dpg", "movie.mkv", "movie~1.dpg", "movie~2.dpg"});
}

// With mpeg_stat installed the batch takes frame count and GOP table from it
// (here a stand-in that answers for any stream).
TEST_F(EncodeFiles, InstalledMpegStatIsUsed)
{
    putFirstOnPath("mpeg_stat", "#!/bin/sh\nprintf 'sequence 0\\npicture\\npicture\\npicture\\nsequence 800\\n' > \"$2\"\n"
                                "echo 'frames: 7.'\n");

    std::string source = copyClip("stereo.mkv", "movie.mkv");
    settings.dpg_version = 3;
    settings.dpg_quality = Quality::Low;
    saveSettings();
    RecordingReporter reporter(1, Encoder::total_progress(settings));
    Encoder::encode_files({Source::parse(source)}, settings, &reporter);

    std::vector<std::uint8_t> b = testenv::readBytes(work_.file("movie.dpg"));
    ASSERT_GE(b.size(), 48u);
    auto le32 = [&b](std::size_t at) { return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | b[at + 3] << 24; };
    EXPECT_EQ(le32(4), 7);    // the tool's count, as it printed it
    EXPECT_EQ(le32(40), 16);  // two records
    std::size_t gop = static_cast<std::size_t>(le32(36));
    EXPECT_EQ(std::vector<int>({le32(gop), le32(gop + 4), le32(gop + 8), le32(gop + 12)}),
              std::vector<int>({0, 0, 3, 100}));
    expectNothingLeft({"bin", "movie.dpg", "movie.mkv"});
}

// Each player start costs a fifth of a second of a core: a source is
// identified once, whether the picture's aspect is kept or not, and for a file
// the player decodes no picture (the stream probe beside it gives the aspect).
TEST_F(EncodeFiles, OneIdentifyRunPerSource)
{
    const std::string calls = work_.file("bin/calls");
    putFirstOnPath("mplayer", "#!/bin/sh\necho \"$*\" >> '" + calls + "'\nexec /usr/bin/mplayer \"$@\"\n");
    putFirstOnPath("ffprobe", "#!/bin/sh\necho \"ffprobe $*\" >> '" + calls + "'\nexec /usr/bin/ffprobe \"$@\"\n");
    for (bool keepAspect : {false, true}) {
        SCOPED_TRACE(keepAspect ? "aspect kept" : "fixed size");
        fs::remove(calls);
        std::string source = copyClip("wide.mkv", keepAspect ? "kept.mkv" : "fixed.mkv");
        settings.dpg_version = 4;
        settings.dpg_quality = Quality::Low;
        settings.video_keepaspect = keepAspect;
        settings.video_height = 192;
        saveSettings();
        RecordingReporter reporter(1, Encoder::total_progress(settings));
        Encoder::encode_files({Source::parse(source)}, settings, &reporter);

        std::vector<std::string> identify, probes;
        std::istringstream lines(testenv::readFile(calls));
        for (std::string line; std::getline(lines, line);) {
            if (line.find("-identify") != std::string::npos)
                identify.push_back(line);
            if (line.starts_with("ffprobe "))
                probes.push_back(line);
        }
        ASSERT_EQ(identify.size(), 1u) << testenv::readFile(calls);
        EXPECT_EQ(probes.size(), 1u) << testenv::readFile(calls);
        EXPECT_NE(identify[0].find("-vc null"), std::string::npos) << identify[0];
        dpgcheck::Expect expect;
        expect.version = 4;
        expect.channels = 2;
        expect.height = keepAspect ? 144 : 192;
        dpgcheck::check(work_.file(keepAspect ? "kept.dpg" : "fixed.dpg"), expect);
    }
}

// An abort at any step: the error, no output, no temporary file, no tool and
// no worker thread left.
class EncodeAbort : public EncodeFiles, public ::testing::WithParamInterface<const char*> {};

TEST_P(EncodeAbort, LeavesNothingBehind)
{
    std::string source = copyClip(std::string(GetParam()) == "Encoding in progress" ? "long.mkv" : "stereo.mkv",
                                  "movie.mkv");
    settings.dpg_version = 4;
    settings.audio_codec = AudioCodec::Vorbis;  // a decoder and sox in two worker threads
    settings.dpg_quality = Quality::Low;
    saveSettings();
    int threads = dpgcheck::threadCount();

    RecordingReporter reporter(1, Encoder::total_progress(settings), GetParam());
    try {
        Encoder::encode_files({Source::parse(source)}, settings, &reporter);
        FAIL() << "the batch was not aborted";
    } catch (const RuvixError& e) {
        EXPECT_STREQ(e.what(), "Process aborted by user.");
    }
    EXPECT_TRUE(reporter.aborted);
    if (std::string(GetParam()) == "Encoding in progress") {
        // Mid-pipe: the pipe's encoder, which tells the progress, was running
        // then (its decoder and usually the sound tools too).
        const auto& tools = reporter.toolsAtAbort;
        EXPECT_TRUE(std::any_of(tools.begin(), tools.end(), [](const std::string& t) { return t.starts_with("mencoder"); }))
            << ::testing::PrintToString(tools);
    }
    // No thread outlives the batch: the one that kills stopped tools late
    // ends by itself once none is left to kill, within the grace.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(ChildProcess::kStopGraceMs) +
                       std::chrono::seconds(2);
    while (dpgcheck::threadCount() > threads && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(dpgcheck::threadCount(), threads);
    expectNothingLeft({"movie.mkv"});
}

INSTANTIATE_TEST_SUITE_P(Steps, EncodeAbort,
                         ::testing::Values("Encoding in progress", "Generating GOP offsets",
                                           "Generating thumbnail", "Writing video file"),
                         [](const auto& info) {
                             std::string name = info.param;
                             std::erase(name, ' ');
                             return name;
                         });

// Sources that cannot be encoded: a clear error that names the source, and
// nothing left of it. Outputs of sources finished before it stay.
struct BadCase {
    const char* label;
    std::function<std::string(const testenv::TempDir&)> make;  // the bad source
    const char* expected;                                       // in the message
    bool afterGood = false;  // a good source comes first in the batch
};

class EncodeBadInput : public EncodeFiles, public ::testing::WithParamInterface<BadCase> {};

TEST_P(EncodeBadInput, FailsWithAClearErrorAndLeavesNothing)
{
    const BadCase& c = GetParam();
    std::vector<Source> sources;
    if (c.afterGood)
        sources.push_back(Source::parse(copyClip("stereo.mkv", "good.mkv")));
    sources.push_back(Source::parse(c.make(work_)));
    settings.dpg_version = 4;
    settings.dpg_quality = Quality::Low;
    saveSettings();
    std::vector<std::string> before = listFolder(work_.path());

    RecordingReporter reporter(static_cast<int>(sources.size()), Encoder::total_progress(settings));
    try {
        Encoder::encode_files(sources, settings, &reporter);
        FAIL() << "no error";
    } catch (const std::exception& e) {
        EXPECT_NE(std::string(e.what()).find(c.expected), std::string::npos) << e.what();
    }
    if (c.afterGood)
        before.push_back("good.dpg");
    std::sort(before.begin(), before.end());
    expectNothingLeft(before);
}

INSTANTIATE_TEST_SUITE_P(
    Sources, EncodeBadInput,
    ::testing::Values(
        BadCase{"missing", [](const testenv::TempDir& d) { return d.file("missing.avi"); }, "missing.avi"},
        BadCase{"text",
                [](const testenv::TempDir& d) {
                    testenv::writeFile(d.file("notes.avi"), "These are my notes, not a film.\n");
                    return d.file("notes.avi");
                },
                "notes.avi", true},
        BadCase{"corrupt",
                [](const testenv::TempDir& d) {
                    // A real clip whose first 4 KiB are noise: no reader recognises it.
                    std::vector<std::uint8_t> bytes = testenv::readBytes((*clips)["stereo.mkv"]);
                    std::uint32_t x = 12345;
                    for (std::size_t i = 0; i < 4096; ++i) {
                        x = x * 1664525u + 1013904223u;
                        bytes[i] = static_cast<std::uint8_t>(x >> 24);
                    }
                    testenv::writeBytes(d.file("corrupt.mkv"), bytes);
                    return d.file("corrupt.mkv");
                },
                "corrupt.mkv"}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(EncodeFiles, OutputFolderThatCannotExistNamesTheFolder)
{
    std::string source = copyClip("stereo.mkv", "movie.mkv");
    testenv::writeFile(work_.file("plain"), "x");
    settings.other_output = work_.file("plain") + "/out";
    saveSettings();
    RecordingReporter reporter(1, Encoder::total_progress(settings));
    try {
        Encoder::encode_files({Source::parse(source)}, settings, &reporter);
        FAIL() << "no error";
    } catch (const std::exception& e) {
        EXPECT_NE(std::string(e.what()).find(settings.other_output), std::string::npos) << e.what();
    }
    // It fails before any encoding work is spent.
    EXPECT_TRUE(reporter.reports.empty());
    expectNothingLeft({"movie.mkv", "plain"});
}

// A tiny file system fills up while the pieces are joined.
TEST_F(EncodeFiles, FullDiskLeavesNoPartialFile)
{
    testenv::TempDir mountPoint;
    if (::mount("tmpfs", mountPoint.path().c_str(), "tmpfs", 0, "size=64k") != 0)
        SKIP_OR_FAIL_MOUNT("64 KiB tmpfs");
    struct Unmount {
        std::string path;
        ~Unmount() { ::umount2(path.c_str(), MNT_DETACH); }
    } unmount{mountPoint.path()};

    std::string source = copyClip("stereo.mkv", "movie.mkv");
    settings.other_output = mountPoint.path();
    settings.dpg_version = 4;
    saveSettings();
    RecordingReporter reporter(1, Encoder::total_progress(settings));
    try {
        Encoder::encode_files({Source::parse(source)}, settings, &reporter);
        FAIL() << "no error";
    } catch (const std::system_error& e) {
        EXPECT_EQ(e.code().value(), ENOSPC);
        EXPECT_NE(std::string(e.what()).find(mountPoint.path() + "/movie.dpg"), std::string::npos) << e.what();
    }
    EXPECT_EQ(listFolder(mountPoint.path()), std::vector<std::string>{});
    expectNothingLeft({"movie.mkv"});
}

}  // namespace
