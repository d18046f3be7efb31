// Sound and picture stay together: each source flashes white while it beeps,
// every second; the DPG is played back as the handheld plays it and the
// picture's lag behind the sound is read at the start, the middle and the end.
#include "common/PlaybackCheck.h"
#include "common/TestEnv.h"
#include "e2e/RunningRuvix.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

using playback::SyncClip;
using playback::Timing;
using testenv::TempDir;

namespace {

// One frame at 24 fps.
constexpr double kTolerance = 0.040;

// The sources' length: a minute, or half an hour in the long run.
#ifndef RUVIX_SYNC_SECONDS
#define RUVIX_SYNC_SECONDS 60
#endif
constexpr int kSeconds = RUVIX_SYNC_SECONDS;

SyncClip timed(const char* rate, Timing timing = Timing::Constant, double soundStart = 0)
{
    SyncClip clip;
    clip.rate = rate;
    clip.timing = timing;
    clip.seconds = kSeconds;
    clip.soundStart = soundStart;
    return clip;
}

// A short clip in the form some muxers write, `codecs` being ffmpeg's
// options for its streams and the file.
SyncClip written(const char* rate, std::vector<std::string> codecs)
{
    SyncClip clip;
    clip.rate = rate;
    clip.seconds = 12;
    clip.codecs = std::move(codecs);
    return clip;
}

}  // namespace

// The measurement itself, on DPG files whose streams ffmpeg encodes straight
// from the clip, honouring every frame's time: no lag, no drift.
TEST(SyncMeasurement, FindsNoOffsetInAStraightEncode)
{
    for (const SyncClip& clip :
         {timed("30000/1001"), timed("10"), timed("30", Timing::PhoneLike), timed("25", Timing::Constant, 2)}) {
        TempDir dir;
        const std::string source = dir.file("clip.mp4");
        playback::makeSyncClip(source, clip);
        const std::string video = dir.file("video.m1v"), audio = dir.file("audio.mp2");
        testenv::ffmpeg({"-i", source, "-vf", "fps=15:round=up,scale=256:192", "-c:v", "mpeg1video", "-strict", "-2",
                         "-b:v", "300k", "-f", "mpeg1video", video});
        testenv::ffmpeg({"-i", source, "-vn", "-af", "aresample=async=1:first_pts=0", "-ar", "32000", "-c:a", "mp2", "-b:a", "128k", "-f", "mp2", audio});
        const std::string v = testenv::readFile(video), a = testenv::readFile(audio);
        // A version-0 header: frames, fps, rate, codec 0 (MP2), then both blocks.
        auto le32 = [](std::uint32_t n) {
            return std::string{static_cast<char>(n), static_cast<char>(n >> 8), static_cast<char>(n >> 16),
                               static_cast<char>(n >> 24)};
        };
        std::uint32_t frames = 0;
        for (std::size_t at = v.find(std::string("\0\0\1\0", 4)); at != std::string::npos;
             at = v.find(std::string("\0\0\1\0", 4), at + 4))
            ++frames;
        const std::uint32_t audioStart = 36, videoStart = audioStart + static_cast<std::uint32_t>(a.size());
        const std::string dpg = dir.file("clip.dpg");
        testenv::writeFile(dpg, "DPG0" + le32(frames) + le32(15 << 8) + le32(32000) + le32(0) + le32(audioStart) +
                                    le32(static_cast<std::uint32_t>(a.size())) + le32(videoStart) +
                                    le32(static_cast<std::uint32_t>(v.size())) + a + v);

        const playback::Playback p = playback::measureSync(dpg, clip);
        std::cout << "straight encode: " << p.summary() << "\n";
        EXPECT_NEAR(p.pictureSeconds, clip.seconds, 0.2) << p.summary();
        EXPECT_NEAR(p.soundSeconds, clip.seconds, 0.1) << p.summary();
        ASSERT_GE(p.beeps.size(), static_cast<std::size_t>(kSeconds - 2)) << p.summary();
        for (const playback::Beep& b : p.beeps)
            EXPECT_NEAR(b.offset(), 0, kTolerance) << "at " << b.second << " s: " << p.summary();
    }
}

// ---------------------------------------------------------------- DPG files made by ruvix

namespace {

struct SyncCase {
    const char* name;
    SyncClip clip;
    const char* container;  // the file's extension
    int fps;                // a fixed frame rate; 0 for the automatic one
};

void PrintTo(const SyncCase& c, std::ostream* os)
{
    *os << c.name;
}

class Sync : public ::testing::TestWithParam<SyncCase> {};

}  // namespace

TEST_P(Sync, PictureAndSoundStayTogether)
{
    const SyncCase& c = GetParam();
    TempDir dir;
    const std::string source = dir.file(std::string("clip.") + c.container);
    playback::makeSyncClip(source, c.clip);
    const std::string video = c.fps ? "[VIDEO]\nvideo_autofps = false\nvideo_fps = " + std::to_string(c.fps) + "\n"
                                    : std::string();
    e2e::JobSetup setup("", video);
    auto r = testenv::runRuvix({"--dpg", source}, setup.env());
    ASSERT_EQ(r.status, 0) << r.err;

    const playback::Playback p = playback::measureSync(dir.file("clip.dpg"), c.clip);
    std::cout << c.name << ": " << p.summary() << "\n";
    if (c.fps) {
        EXPECT_EQ(p.fps, c.fps);
    }
    // The picture lasts as long as the sound, within one picture.
    EXPECT_NEAR(p.pictureSeconds, p.soundSeconds, 1.0 / p.fps + 1e-9) << p.summary();
    EXPECT_NEAR(p.soundSeconds, c.clip.seconds, 0.1) << p.summary();
    ASSERT_GE(p.beeps.size(), static_cast<std::size_t>(c.clip.seconds - c.clip.soundStart - 2)) << p.summary();
    for (const playback::Beep* b : {&p.start(), &p.middle(), &p.end()})
        EXPECT_NEAR(b->offset(), 0, kTolerance) << "at " << b->second << " s: " << p.summary();
}

INSTANTIATE_TEST_SUITE_P(
    Sources, Sync,
    ::testing::Values(SyncCase{"Film23976", timed("24000/1001"), "mkv", 0},
                      SyncCase{"Film23976At24", timed("24000/1001"), "mkv", 24},
                      SyncCase{"Pal25", timed("25"), "mp4", 0},
                      SyncCase{"Ntsc2997", timed("30000/1001"), "mp4", 0},
                      SyncCase{"Ntsc2997At24", timed("30000/1001"), "mp4", 24},
                      SyncCase{"PhoneVariableRate", timed("30", Timing::PhoneLike), "mp4", 0},
                      SyncCase{"ThinnedVariableRate", timed("30", Timing::Thinned), "mkv", 0},
                      SyncCase{"TenFps", timed("10"), "mp4", 0},
                      SyncCase{"TenFpsAt24", timed("10"), "mkv", 24},
                      SyncCase{"LateSoundMkv", timed("25", Timing::Constant, 2), "mkv", 0},
                      SyncCase{"LateSoundMp4At20", timed("30000/1001", Timing::Constant, 2), "mp4", 20},
                      // A film cut to start before 0: the sound from -0.26 s, the first
                      // pictures stored without times (Matroska cannot store theirs).
                      SyncCase{"NegativeStartMkv",
                               written("25", {"-c:v", "libx264", "-preset", "veryfast", "-c:a", "aac",
                                              "-output_ts_offset", "-0.26", "-avoid_negative_ts", "disabled"}),
                               "mkv", 0},
                      // XviD-style AVI: MPEG-4 with B-frames, only decoding times in the container.
                      SyncCase{"XvidStyleAvi",
                               written("24", {"-c:v", "mpeg4", "-bf", "2", "-vtag", "XVID", "-c:a", "mp2"}), "avi",
                               15}),
    [](const ::testing::TestParamInfo<SyncCase>& info) { return std::string(info.param.name); });
