// A film of two hours with the default settings (the watchdog's default
// limit included): the job succeeds, the DPG holds the whole picture and the
// whole sound, and they stay together from the start to the end.
#include "common/PlaybackCheck.h"
#include "common/TestEnv.h"
#include "e2e/RunningRuvix.h"

#include <gtest/gtest.h>

#include <chrono>
#include <iostream>

TEST(LongFilm, TwoHoursConvertInSync)
{
    constexpr double kTolerance = 0.040;  // one frame at 24 fps
    playback::SyncClip clip;
    clip.seconds = 2 * 60 * 60;
    clip.codecs = {"-c:v", "libx264", "-preset", "ultrafast", "-c:a", "aac"};
    testenv::TempDir dir;
    const std::string source = dir.file("film.mkv");
    playback::makeSyncClip(source, clip);

    e2e::JobSetup setup;
    const auto start = std::chrono::steady_clock::now();
    const auto r = testenv::runRuvix({"--dpg", source}, setup.env());
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ASSERT_EQ(r.status, 0) << r.err;

    const playback::Playback p = playback::measureSync(dir.file("film.dpg"), clip);
    std::cout << "two-hour film: converted in " << wall << " s; " << p.summary() << "\n";
    EXPECT_NEAR(p.soundSeconds, clip.seconds, 0.1) << p.summary();
    EXPECT_NEAR(p.pictureSeconds, p.soundSeconds, 1.0 / p.fps + 1e-9) << p.summary();
    ASSERT_GE(p.beeps.size(), static_cast<std::size_t>(clip.seconds - 2)) << p.summary();
    for (const playback::Beep* b : {&p.start(), &p.middle(), &p.end()})
        EXPECT_NEAR(b->offset(), 0, kTolerance) << "at " << b->second << " s: " << p.summary();
}
