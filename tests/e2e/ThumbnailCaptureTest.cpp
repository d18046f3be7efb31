// The thumbnail step on a real encoded stream: the seek position, the grab
// in the snapshot folder, the configured picture instead of a grab.
#include "common/MediaFixtures.h"
#include "common/TestEnv.h"
#include "core/RuvixError.h"
#include "e2e/DpgCheck.h"
#include "encoder/Encoder.h"
#include "encoder/WorkFiles.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <set>

namespace fs = std::filesystem;

namespace {

class ThumbnailCapture : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (stream_)
            return;
        // 2 s of a raw MPEG-1 stream at 15 frames per second, as the video encoder leaves it.
        stream_ = std::make_unique<testenv::TempDir>();
        testenv::ffmpeg({"-f", "lavfi", "-i", "testsrc=duration=2:rate=15:size=256x192", "-c:v", "mpeg1video",
                         "-strict", "-2", "-f", "mpeg1video", stream_->file("stream.m1v")});
    }
    static void TearDownTestSuite() { stream_.reset(); }
    static inline std::unique_ptr<testenv::TempDir> stream_;

    void SetUp() override
    {
        settings = Settings::defaults();
        settings.other_temporary = dir_.path();
        work_.emplace(dir_.path());
        settings.video_fps = 15;
        fs::copy_file(stream_->file("stream.m1v"), work_->video(), fs::copy_options::overwrite_existing);
    }
    void TearDown() override
    {
        work_.reset();
    }

    std::string capture(std::int64_t frames)
    {
        testing::internal::CaptureStderr();
        try {
            Encoder::conv_thumb(*work_, "clip.mkv", frames, settings, video(), *progress_);
        } catch (...) {
            testing::internal::GetCapturedStderr();
            throw;
        }
        return testing::internal::GetCapturedStderr();
    }

    static std::size_t distinctWords(const std::vector<std::uint8_t>& block)
    {
        std::set<int> words;
        for (std::size_t i = 0; i + 1 < block.size(); i += 2)
            words.insert(block[i] | block[i + 1] << 8);
        return words.size();
    }

    // What the video step encoded: the stream's rate.
    Encoder::EncodedVideo video() const { return {256, 192, settings.video_fps}; }

    testenv::TempDir dir_;
    std::optional<WorkFiles> work_;
    dpgcheck::RecordingReporter reporter_{1, 104};
    ProgressReporter* progress_ = &reporter_;
    Settings settings = fixtures::testSettings();
};

TEST_F(ThumbnailCapture, GrabsAFrameAtATenthOfTheRunningTime)
{
    struct Case {
        std::int64_t frames;
        int fps;
        const char* seek;
    };
    // 3000 frames at 15 per second: 20 s; a stream under 10 s: 0; no rate: 0.
    for (const Case& c : {Case{3000, 15, "-ss 20"}, Case{29, 15, "-ss 0"}, Case{29, 0, "-ss 0"}}) {
        settings.video_fps = c.fps;
        std::string log = capture(c.frames);
        EXPECT_NE(log.find("Extract thumb: "), std::string::npos) << log;
        EXPECT_NE(log.find(c.seek), std::string::npos) << log;
        std::vector<std::uint8_t> block = testenv::readBytes(work_->thumbnail());
        EXPECT_EQ(block.size(), 98304u);
        EXPECT_GT(distinctWords(block), 16u);
        // The frame is gone again from the snapshot folder.
        ASSERT_TRUE(fs::is_directory(work_->shots()));
        EXPECT_TRUE(fs::is_empty(work_->shots()));
    }
    EXPECT_EQ(reporter_.reports.front().message, "clip.mkv - Generating thumbnail");
}

// The player started ahead of time and fed from the GOP at the seek position
// takes the very frame that a seek in the file takes.
TEST_F(ThumbnailCapture, PreparedGrabTakesTheFrameOfTheSeek)
{
    testenv::ffmpeg({"-f", "lavfi", "-i", "testsrc=duration=12:rate=15:size=256x192", "-c:v", "mpeg1video",
                     "-strict", "-2", "-g", "15", "-f", "mpeg1video", work_->video()});
    settings.dpg_version = 4;
    auto [frames, gopBytes] = Encoder::alternative_mpeg_stat(*work_, "clip.mkv", settings, *progress_);
    ASSERT_GT(gopBytes, 16);

    std::string log = capture(frames);
    EXPECT_NE(log.find("-ss " + std::to_string(frames / 15 / 10)), std::string::npos) << log;
    std::vector<std::uint8_t> seeked = testenv::readBytes(work_->thumbnail());

    {
        Encoder::FrameGrabber grabber(*work_);
        testing::internal::CaptureStderr();
        Encoder::conv_thumb(*work_, "clip.mkv", frames, settings, video(), *progress_, &grabber);
        log = testing::internal::GetCapturedStderr();
    }
    EXPECT_NE(log.find("Extract thumb: 'mplayer - -demuxer mpeges"), std::string::npos) << log;
    EXPECT_EQ(log.find("-ss"), std::string::npos) << log;
    std::vector<std::uint8_t> prepared = testenv::readBytes(work_->thumbnail());
    EXPECT_GT(distinctWords(prepared), 16u);
    EXPECT_EQ(prepared, seeked);
    EXPECT_TRUE(fs::is_empty(work_->shots()));
    EXPECT_EQ(dpgcheck::toolChildren(), std::vector<std::string>{});
}

// A grabber that is never fed leaves no player and no pipe behind.
TEST_F(ThumbnailCapture, UnusedGrabberLeavesNothing)
{
    {
        Encoder::FrameGrabber grabber(*work_);
        EXPECT_EQ(dpgcheck::toolChildren().size(), 1u);
    }
    EXPECT_EQ(dpgcheck::toolChildren(), std::vector<std::string>{});
    EXPECT_TRUE(fs::is_empty(work_->shots()));
}

TEST_F(ThumbnailCapture, ConfiguredPictureIsUsedWithoutPlayer)
{
    std::string picture = dir_.file("blue.png");
    testenv::ffmpeg({"-f", "lavfi", "-i", "color=c=blue:size=320x240", "-frames:v", "1", picture});
    settings.other_thumbnail = picture;
    std::string log = capture(3000);
    EXPECT_EQ(log.find("Extract thumb"), std::string::npos) << log;
    EXPECT_TRUE(fs::exists(picture));
    std::vector<std::uint8_t> block = testenv::readBytes(work_->thumbnail());
    ASSERT_EQ(block.size(), 98304u);
    EXPECT_EQ(block[0] | block[1] << 8, 0xFC00);  // pure blue
    EXPECT_TRUE(fs::is_empty(work_->shots()));
}

TEST_F(ThumbnailCapture, AbortRunsNoPlayer)
{
    dpgcheck::RecordingReporter aborting(1, 104, "Generating thumbnail");
    progress_ = &aborting;
    testenv::writeFile(work_->thumbnail(), "");
    try {
        capture(30);
        FAIL() << "no abort";
    } catch (const RuvixError& e) {
        EXPECT_STREQ(e.what(), "Process aborted by user.");
    }
    EXPECT_EQ(fs::file_size(work_->thumbnail()), 0u);
}

// A stream from which the player gets no picture: its output is the message.
TEST_F(ThumbnailCapture, BrokenStreamIsAPlayerError)
{
    testenv::writeFile(work_->video(), "not a stream");
    try {
        capture(30);
        FAIL() << "no error";
    } catch (const RuvixError& e) {
        EXPECT_TRUE(std::string(e.what()).starts_with("ERROR ON MPLAYER\n\n")) << e.what();
    }
    EXPECT_TRUE(fs::is_empty(work_->shots()));
}

}  // namespace
