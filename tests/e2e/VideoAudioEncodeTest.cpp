// The video and sound encoders with the real tools on small clips made by
// ffmpeg; the streams they leave are checked with ffprobe.
#include "common/MediaFixtures.h"
#include "common/TestEnv.h"
#include "core/RuvixError.h"
#include "encoder/AudioEncoder.h"
#include "encoder/Encoder.h"
#include "encoder/TextProgress.h"
#include "encoder/VideoEncoder.h"
#include "encoder/WorkFiles.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

namespace fs = std::filesystem;

namespace {

struct StreamInfo {
    std::string codec;
    int width = 0, height = 0, sampleRate = 0, channels = 0;
};

// ffprobe's view of the first stream of a file; format names the raw formats.
StreamInfo probe(const std::string& file, const std::string& format = {})
{
    std::vector<std::string> args = {"ffprobe", "-v", "error"};
    if (!format.empty())
        args.insert(args.end(), {"-f", format});
    args.insert(args.end(), {"-select_streams", "0", "-show_entries",
                             "stream=codec_name,width,height,sample_rate,channels", "-of",
                             "default=noprint_wrappers=1", file});
    testenv::RunResult r = testenv::run(args);
    StreamInfo info;
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) {
        auto eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        std::string key = line.substr(0, eq), value = line.substr(eq + 1);
        auto number = [&] { return value == "N/A" ? 0 : std::atoi(value.c_str()); };
        if (key == "codec_name")
            info.codec = value;
        else if (key == "width")
            info.width = number();
        else if (key == "height")
            info.height = number();
        else if (key == "sample_rate")
            info.sampleRate = number();
        else if (key == "channels")
            info.channels = number();
    }
    return info;
}

// Processes whose parent is this test process.
std::vector<std::string> childProcesses()
{
    std::vector<std::string> children;
    const std::string self = std::to_string(getpid());
    for (const auto& entry : fs::directory_iterator("/proc")) {
        std::ifstream stat(entry.path() / "stat");
        std::string text;
        if (!std::getline(stat, text))
            continue;
        // pid (comm) state ppid ...
        auto close = text.rfind(')');
        if (close == std::string::npos)
            continue;
        std::istringstream rest(text.substr(close + 2));
        std::string state, ppid;
        rest >> state >> ppid;
        if (ppid == self)
            children.push_back(text.substr(0, close + 1));
    }
    return children;
}

bool childNamed(const std::string& name)
{
    for (const std::string& child : childProcesses())
        if (child.find("(" + name + ")") != std::string::npos)
            return true;
    return false;
}

class EncodeWithTools : public ::testing::Test {
protected:
    // A fixture clip, made on first use (each test may run in a process of its own);
    // the folder goes when the process ends.
    static std::string clip(const std::string& name)
    {
        if (!clips_)
            clips_ = std::make_unique<testenv::TempDir>();
        const std::string path = clips_->file(name);
        if (fs::exists(path))
            return path;
        const std::string tiny = "testsrc=size=64x48:rate=5:duration=2";
        const std::string sine = "sine=sample_rate=48000:duration=2";
        if (name == "stereo.mkv")  // a 16:9 picture with stereo sound
            testenv::ffmpeg({"-f", "lavfi", "-i", "testsrc=size=384x216:rate=25:duration=2", "-f", "lavfi",
                             "-i", sine, "-ac", "2", "-c:v", "mpeg4", "-c:a", "aac", path});
        else if (name == "mono.mkv")
            testenv::ffmpeg({"-f", "lavfi", "-i", tiny, "-f", "lavfi", "-i", sine, "-ac", "1", "-c:v", "mpeg4",
                             "-c:a", "aac", path});
        else if (name == "surround.mkv")
            testenv::ffmpeg({"-f", "lavfi", "-i", tiny, "-f", "lavfi", "-i", sine, "-af",
                             "pan=5.1|c0=c0|c1=c0|c2=c0|c3=c0|c4=c0|c5=c0", "-c:v", "mpeg4", "-c:a", "aac", path});
        else if (name == "long.mkv")  // long enough that the tools are surely at work when a stop comes
            testenv::ffmpeg({"-f", "lavfi", "-i", "testsrc=size=64x48:rate=1:duration=300", "-f", "lavfi", "-i",
                             "sine=sample_rate=8000:duration=300", "-c:v", "mpeg4", "-c:a", "pcm_s16le", path});
        // any other name stays missing on purpose
        return path;
    }

    void SetUp() override
    {
        settings = Settings::defaults();
        settings.other_temporary = work_.path();
        files_.emplace(work_.path());
    }
    void TearDown() override
    {
        files_.reset();
        EXPECT_EQ(childProcesses(), std::vector<std::string>{});
    }

    // Runs the sound encoder to its end; the thread's message or none.
    std::optional<std::string> encodeAudio(const std::string& file) const
    {
        Encoder::EncodeAudioThread thread(*files_, Source::parse(file), Source::parse(file).displayName(), settings);
        thread.start();
        thread.join();
        return thread.getErrorMessage();
    }

    testenv::TempDir work_;
    std::optional<WorkFiles> files_;
    static std::unique_ptr<testenv::TempDir> clips_;
    Settings settings = fixtures::testSettings();
};

std::unique_ptr<testenv::TempDir> EncodeWithTools::clips_;

// ---- video ----

struct VideoCase {
    std::string quality;
    bool keepAspect;
    int height;
    int fps;
};

class EncodeVideo : public EncodeWithTools, public ::testing::WithParamInterface<VideoCase> {};

TEST_P(EncodeVideo, LeavesAnMpeg1StreamOfTheDpgSize)
{
    const VideoCase& c = GetParam();
    settings.dpg_quality = Choice<Quality>(c.quality);
    settings.video_keepaspect = c.keepAspect;
    const fs::path cwd = fs::current_path();
    TextProgress reporter(1, 1000);

    const Encoder::EncodedVideo encoded =
        Encoder::encode_video(*files_, Source::parse(clip("stereo.mkv")), "stereo.mkv", settings, &reporter);

    StreamInfo video = probe(files_->video(), "mpegvideo");
    EXPECT_EQ(video.codec, "mpeg1video");
    EXPECT_EQ(video.width, 256);
    EXPECT_EQ(video.height, c.height);
    EXPECT_EQ(encoded.height, c.height);
    EXPECT_EQ(encoded.fps, c.fps);
    const int passes = c.quality == "doublepass" ? 2 : 1;
    EXPECT_GT(reporter.getCurrentProgress(), passes);  // the start unit and the tool's rises
    EXPECT_LE(reporter.getCurrentProgress(), 1 + 100 * passes);
    EXPECT_EQ(fs::current_path(), cwd);
    if (passes == 2) {
        EXPECT_FALSE(fs::exists(files_->passes()));  // removed with its pass log
    }
}

INSTANTIATE_TEST_SUITE_P(Qualities, EncodeVideo,
                         ::testing::Values(VideoCase{"normal", false, 192, 15}, VideoCase{"low", false, 192, 15},
                                           VideoCase{"high", true, 144, 20},
                                           VideoCase{"doublepass", false, 192, 24}),
                         [](const auto& info) { return info.param.quality; });

TEST_F(EncodeWithTools, PreviewEncodesWithoutReporting)
{
    settings.other_previewsize = 1;
    Encoder::encode_video(*files_, Source::parse(clip("stereo.mkv")), "stereo.mkv", settings, nullptr,
                          true);  // no reporter: none needed
    EXPECT_EQ(probe(files_->video(), "mpegvideo").codec, "mpeg1video");
}

TEST_F(EncodeWithTools, AMissingSourceFailsWithTheToolsOutput)
{
    TextProgress reporter(1, 1000);
    try {
        Encoder::encode_video(*files_, Source::parse(clip("missing.mkv")), "missing.mkv", settings, &reporter);
        FAIL() << "no error";
    } catch (const RuvixError& e) {
        // The cause first, then what the player said of it.
        const std::string said = e.what();
        EXPECT_EQ(said.rfind("The file \"" + clip("missing.mkv") + "\" is gone or cannot be read.\n\nERROR ON MPLAYER\n\n", 0), 0u)
            << said;
        EXPECT_NE(said.find("File not found"), std::string::npos) << said;
    }
}

// ---- sound ----

struct AudioCase {
    std::string codec;
    std::string clip;
    bool mono;
    std::string format;  // ffprobe's name of the raw format, if any
    std::string expectedCodec;
    int channels;
};

class EncodeAudio : public EncodeWithTools, public ::testing::WithParamInterface<AudioCase> {};

TEST_P(EncodeAudio, LeavesTheStreamOfTheCodec)
{
    const AudioCase& c = GetParam();
    settings.audio_codec = Choice<AudioCodec>(c.codec);
    settings.audio_mono = c.mono;
    settings.audio_normalize = c.codec == "vorbis";  // also takes sox's --norm path

    ASSERT_EQ(encodeAudio(clip(c.clip)), std::nullopt);

    StreamInfo sound = probe(files_->sound(), c.format);
    EXPECT_EQ(sound.codec, c.expectedCodec);
    EXPECT_EQ(sound.sampleRate, 32000);
    EXPECT_EQ(sound.channels, c.channels);
}

INSTANTIATE_TEST_SUITE_P(
    Codecs, EncodeAudio,
    ::testing::Values(AudioCase{"mp2", "stereo.mkv", false, "mp3", "mp2", 2},
                      AudioCase{"mp2", "surround.mkv", false, "mp3", "mp2", 2},
                      AudioCase{"mp2", "mono.mkv", false, "mp3", "mp2", 1},
                      AudioCase{"mp2", "stereo.mkv", true, "mp3", "mp2", 1},
                      AudioCase{"vorbis", "surround.mkv", false, "", "vorbis", 2},
                      AudioCase{"vorbis", "mono.mkv", false, "", "vorbis", 1},
                      AudioCase{"libgsm", "stereo.mkv", false, "", "gsm_ms", 1}),
    [](const auto& info) {
        std::string name = info.param.codec + "_" + info.param.clip.substr(0, info.param.clip.find('.'));
        return info.param.mono ? name + "_forced_mono" : name;
    });

TEST_F(EncodeWithTools, ADecoderThatNeverOpensThePipeDoesNotHangSox)
{
    // A sound track that does not exist: the decoder plays nothing, never
    // opens the pipe and ends; sox would wait for a writer for ever.
    settings.audio_codec = AudioCodec::Vorbis;
    settings.audio_autotrack = false;
    settings.audio_track = 7;
    std::optional<std::string> message = encodeAudio(clip("stereo.mkv"));
    ASSERT_TRUE(message);
    // The error names the source, not the pipe sox was left with.
    EXPECT_EQ(*message, "No sound was encoded from " + clip("stereo.mkv"));
}

TEST_F(EncodeWithTools, SoxFailingEarlyDoesNotHangTheDecoder)
{
    // sox refuses its arguments before it opens the pipe; the decoder would
    // wait in open() for a reader for ever.
    settings.audio_codec = AudioCodec::Vorbis;
    settings.audio_frequency = 0;
    std::optional<std::string> message = encodeAudio(clip("stereo.mkv"));
    ASSERT_TRUE(message);
    EXPECT_EQ(message->rfind("ERROR ON SOX\n\n", 0), 0u) << *message;
    EXPECT_NE(message->find("Rate value"), std::string::npos) << *message;
}

class StopAudio : public EncodeWithTools, public ::testing::WithParamInterface<std::string> {};

TEST_P(StopAudio, StopsTheRunningToolsAndEnds)
{
    // A file's sound of any codec: ffmpeg decodes it into the pipe, sox encodes it.
    settings.audio_codec = Choice<AudioCodec>(GetParam());
    const std::string source = clip("long.mkv");
    Encoder::EncodeAudioThread thread(*files_, Source::parse(source), "long.mkv", settings);
    thread.start();
    // Stop once the tools are at work (the deadline only guards against a thread that never gets there).
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!childNamed("sox") || !childNamed("ffmpeg")) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the tools never started";
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    thread.stopThread();
    thread.join();
    EXPECT_EQ(thread.getErrorMessage(), "Audio encoding stopped");
    // TearDown checks that no tool is left.
}

INSTANTIATE_TEST_SUITE_P(Codecs, StopAudio, ::testing::Values("mp2", "vorbis"));

}  // namespace
