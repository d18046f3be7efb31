// A source without sound (a screen recording, a silent clip) becomes a DPG
// with a silent sound track as long as its picture, in every sound codec, and
// the log says so; DPG players need a sound stream.
#include "common/PlaybackCheck.h"
#include "common/TestEnv.h"
#include "e2e/DpgCheck.h"
#include "e2e/RunningRuvix.h"
#include "encoder/AudioEncoder.h"
#include "encoder/WorkFiles.h"

#include <gtest/gtest.h>

#include <cstdlib>

using testenv::TempDir;

namespace {

// One round of the test: codec and version go into the configuration and are expected back from
// the DPG, while channels is only expected, never configured.
struct SilentCase {
    const char* codec;
    int version;
    int channels;
};

}  // namespace

// Encodes the same clip once per codec and version pair, each with a fresh HOME, then checks the
// log, the structure of the DPG and the measured playback.
TEST(SilentSource, GetsASilentTrackAsLongAsItsPicture)
{
    TempDir dir;
    const std::string source = dir.file("screen.mp4");
    // The only input is a picture generator, so the clip has no sound stream; it holds 3 x 25 = 75
    // frames.
    testenv::ffmpeg({"-f", "lavfi", "-i", "testsrc=size=160x120:rate=25:duration=3", "-c:v", "libx264", source});

    for (const SilentCase& c : {SilentCase{"mp2", 4, 2}, SilentCase{"vorbis", 3, 2}, SilentCase{"libgsm", 2, 2},
                                SilentCase{"mp2", 0, 1}}) {
        SCOPED_TRACE(std::string(c.codec) + " version " + std::to_string(c.version));
        e2e::JobSetup setup("dpg_version = " + std::to_string(c.version) + "\n",
                            std::string("[AUDIO]\naudio_codec = ") + c.codec + "\n");
        auto r = testenv::runRuvix({"--dpg", source}, setup.env());
        ASSERT_EQ(r.status, 0) << r.err;
        // The length in the warning is printed with three decimals, so it must match the 3 seconds
        // of the clip exactly.
        EXPECT_NE(r.err.find("WARNING: screen.mp4 - The source has no sound: it gets a silent sound track of 3.000 s"),
                  std::string::npos)
            << r.err;
        EXPECT_EQ(r.err.find("ERROR"), std::string::npos) << r.err;

        const std::string dpg = dir.file("screen.dpg");
        dpgcheck::Expect expect;
        expect.version = c.version;
        expect.codec = c.codec;
        expect.channels = c.channels;
        expect.seconds = 3;
        dpgcheck::check(dpg, expect);

        const playback::Playback p = playback::measureSync(dpg, playback::SyncClip{});
        EXPECT_NEAR(p.pictureSeconds, 3.0, 0.07) << p.summary();
        // The sound may differ from the measured picture by one frame at most, which is 0.04 s at
        // 25 frames per second.
        EXPECT_NEAR(p.soundSeconds, p.pictureSeconds, 1.0 / p.fps) << p.summary();
        EXPECT_LT(p.soundPeak, 0.001) << "the sound is silent";
        // Each round writes to the same path, so the file is removed lest a later round be checked
        // against an older DPG.
        std::remove(dpg.c_str());
    }
}

// Runs the sound's encoding thread directly, with the player's answer given as text, so that both
// refusals can be had without a media file.
TEST(SilentSource, WithoutAKnownLengthOrWithoutPictureSaysSo)
{
    TempDir tmp;
    Settings settings;
    settings.other_temporary = tmp.path();
    WorkFiles work(tmp.path());
    Encoder::EncodeAudioThread thread(work, Source::parse("/m/screen.mp4"), "screen.mp4", settings);
    // The info has to be in place before start, as the thread works from it.
    thread.info = Encoder::parseIdentify("ID_VIDEO_ID=0\nID_VIDEO_WIDTH=64\nID_VIDEO_HEIGHT=48\n");  // no sound, no length
    thread.start();
    thread.join();
    // The message is dereferenced next, so the test has to stop here when there is none.
    ASSERT_TRUE(thread.getErrorMessage());
    EXPECT_EQ(*thread.getErrorMessage(), "screen.mp4 - The source has no sound, and mplayer tells no length for "
                                         "it: no silent sound track can be made");

    // Neither sound nor picture: the player found nothing it can read.
    Encoder::EncodeAudioThread nothing(work, Source::parse("/m/notes.txt"), "notes.txt", settings);
    // With neither a video nor an audio id in the answer, the error is the general player failure
    // followed by the answer itself, not the one about a missing length.
    nothing.info = Encoder::parseIdentify("ID_EXIT=EOF\n");
    nothing.start();
    nothing.join();
    ASSERT_TRUE(nothing.getErrorMessage());
    EXPECT_EQ(*nothing.getErrorMessage(), "ERROR ON MPLAYER\n\nID_EXIT=EOF\n");
}
