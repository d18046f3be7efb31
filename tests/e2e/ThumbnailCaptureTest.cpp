// The thumbnail step on a real encoded stream: the moment taken, the frame
// of the GOP there, the configured picture instead of a frame.
#include "common/MediaFixtures.h"
#include "common/TestEnv.h"
#include "core/RuvixError.h"
#include "e2e/DpgCheck.h"
#include "dpg/DpgThumbnail.h"
#include "encoder/Encoder.h"
#include "encoder/WorkFiles.h"

#include <gtest/gtest.h>

#include <cstdlib>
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
        const char* moment;
    };
    // 3000 frames at 15 per second: 20 s; a stream under 10 s: 0; no rate: 0.
    for (const Case& c : {Case{3000, 15, "at 20 s"}, Case{29, 15, "at 0 s"}, Case{29, 0, "at 0 s"}}) {
        settings.video_fps = c.fps;
        std::string log = capture(c.frames);
        EXPECT_NE(log.find("Extract thumb: the frame " + std::string(c.moment)), std::string::npos) << log;
        std::vector<std::uint8_t> block = testenv::readBytes(work_->thumbnail());
        EXPECT_EQ(block.size(), 98304u);
        EXPECT_GT(distinctWords(block), 16u);
    }
    EXPECT_EQ(reporter_.reports.front().message, "clip.mkv - Generating thumbnail");
    // No player or other tool was started for it.
    EXPECT_EQ(dpgcheck::toolChildren(), std::vector<std::string>{});
}

// The frame is the one a seek in the stream shows: the first of the GOP that
// holds the moment, not the frame at the moment itself.
TEST_F(ThumbnailCapture, TakesTheFirstFrameOfTheGopOfTheMoment)
{
    // 30 s in GOPs of 20 frames: the moment is 2 or 3 s, frame 30 or 45, in a GOP from frame 20 or 40.
    // Each frame a flat grey of its own, some twenty levels from its neighbours'.
    testenv::ffmpeg({"-f", "lavfi", "-i",
                     "color=c=black:s=256x192:r=15:d=30,geq=lum=16+mod(N*24\\,219):cb=128:cr=128", "-c:v", "mpeg1video",
                     "-strict", "-2", "-g", "20", "-sc_threshold", "1000000000", "-f", "mpeg1video",
                     work_->video()});
    settings.dpg_version = 4;
    auto [frames, gopBytes] = Encoder::alternative_mpeg_stat(*work_, "clip.mkv", settings, *progress_);
    ASSERT_GT(gopBytes, 16);
    const int moment = static_cast<int>(frames / 15 / 10) * 15, gop = moment / 20 * 20;
    ASSERT_NE(moment, gop);
    capture(frames);
    const std::vector<std::uint8_t> taken = testenv::readBytes(work_->thumbnail());

    // The thumbnail each frame would give, decoded by ffmpeg.
    auto thumbnailOfFrame = [&](int n) {
        const std::string picture = dir_.file("frame" + std::to_string(n) + ".png");
        testenv::ffmpeg({"-i", work_->video(), "-vf", "select=eq(n\\," + std::to_string(n) + ")", "-frames:v", "1",
                         picture});
        return DpgThumbnail(picture).getThumbData();
    };
    // The mean difference of the 5-bit colours: the two decoders round a little differently.
    auto difference = [&](const std::vector<std::uint8_t>& other) {
        double sum = 0;
        for (std::size_t i = 0; i + 1 < taken.size(); i += 2) {
            const int a = taken[i] | taken[i + 1] << 8, b = other[i] | other[i + 1] << 8;
            for (int shift : {0, 5, 10})
                sum += std::abs((a >> shift & 31) - (b >> shift & 31));
        }
        return sum / (taken.size() / 2 * 3);
    };
    EXPECT_LT(difference(thumbnailOfFrame(gop)), 0.6);
    for (int other : {gop - 1, moment})
        EXPECT_GT(difference(thumbnailOfFrame(other)), 1.5) << "frame " << other;
}

TEST_F(ThumbnailCapture, ConfiguredPictureIsUsedInstead)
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
}

TEST_F(ThumbnailCapture, AbortTakesNoFrame)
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

// A stream with no picture in it fails the step, saying so.
TEST_F(ThumbnailCapture, StreamWithoutAPictureIsAnError)
{
    testenv::writeFile(work_->video(), "not a stream");
    try {
        capture(30);
        FAIL() << "no error";
    } catch (const RuvixError& e) {
        EXPECT_STREQ(e.what(), "No picture could be taken from the encoded video of clip.mkv for its thumbnail.");
    }
}

}  // namespace
