/*
 * Checks how sound encoding is set up and run, without needing the real tools. One group of tests
 * changes a Settings object, passes it to audioCommandLines with a source and its channel count,
 * and compares the argument lists for mencoder, mplayer and sox; those commands are never started.
 * A second group tests the choices behind the lists: the MP2 bitrate, the Vorbis quality and the
 * channel count read from probe output. The last group runs the worker threads with small shell
 * commands in place of sox and reads the error message only after join, when the thread has ended.
 */
#include "common/TestEnv.h"
#include "encoder/AudioEncoder.h"
#include "encoder/VideoEncoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using namespace Encoder;
using Args = std::vector<std::string>;

namespace {

// The members are destroyed in reverse order, so work_ goes before tmp_ and its folder still
// exists at that moment. Keep tmp_ declared above work_.
class AudioCommandLinesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        settings = Settings::defaults();
        // Fixed here so that the expected channel options don't depend on the default version: 3
        // allows stereo, while 0 would force mono.
        settings.dpg_version = 3;
        work_.emplace(tmp_.path());
    }
    static std::string after(const Args& line, const std::string& option)
    {
        auto it = std::find(line.begin(), line.end(), option);
        return it == line.end() || it + 1 == line.end() ? "<none>" : *(it + 1);
    }
    Settings settings;
    testenv::TempDir tmp_;
    // Optional because it needs tmp_'s path, which SetUp passes in, and because a test can replace
    // it with work files in another folder.
    std::optional<WorkFiles> work_;
};

TEST_F(AudioCommandLinesTest, StereoSourceInFull)
{
    // The 2 is the source's channel count and false means no preview. A stereo source needs no
    // downmix here, so neither "channels=" nor sox's "-c" appears.
    AudioCommandLines lines = audioCommandLines(*work_, Source::parse("/m/a.mkv"), settings, 2, false);
    EXPECT_EQ(lines.encoder, (Args{"mencoder", "/m/a.mkv", "-v", "-of", "rawaudio", "-oac", "twolame", "-ovc",
                                   "copy", "-twolameopts", "br=128", "-o", work_->sound(), "-srate", "32000", "-af",
                                   "lavcresample=32000"}));
    // The decoder runs in the pipe's folder and names the pipe alone.
    EXPECT_EQ(lines.decoder, (Args{"mplayer", "/m/a.mkv", "-v", "-vo", "null", "-ao", "pcm:fast:file=pipe"}));
    EXPECT_EQ(lines.decoderFolder, work_->folder());
    // sox encodes MP2 only for a sound decoded on the source's time line.
    EXPECT_EQ(lines.sox, (Args{"sox", "-V3", "-S", work_->pipe(), "-r", "32000", "-t", "mp2", "-C", "128", work_->sound()}));
}

// One combination of settings and source, with the parts of the mencoder and sox lines that it
// must change.
struct ChannelCase {
    int version;
    bool mono;
    // Channels in the source, not in the output: 6 with version 3 is mixed down to 2, and with
    // forced mono to 1.
    long long channels;
    bool normalize;
    std::string filter;     // after "-af"
    std::string twolame;    // after "-twolameopts"
    Args soxMiddle;         // between the pipe and the format arguments
};

class AudioChannels : public AudioCommandLinesTest, public ::testing::WithParamInterface<ChannelCase> {};

TEST_P(AudioChannels, ChannelAndRateOptions)
{
    const ChannelCase& c = GetParam();
    settings.dpg_version = c.version;
    settings.audio_mono = c.mono;
    settings.audio_normalize = c.normalize;
    AudioCommandLines lines = audioCommandLines(*work_, Source::parse("/m/a.mkv"), settings, c.channels, false);
    EXPECT_EQ(after(lines.encoder, "-af"), c.filter);
    EXPECT_EQ(after(lines.encoder, "-srate"), "32000");
    EXPECT_EQ(after(lines.encoder, "-twolameopts"), c.twolame);
    // Cuts off the four leading arguments (sox, -V3, -S, the pipe) and the five trailing ones (-t
    // mp2 -C 128 and the output file). For a plain stereo source just "-r 32000" is left. A change
    // in the number of fixed arguments must be followed here.
    Args middle(lines.sox.begin() + 4, lines.sox.end() - 5);
    EXPECT_EQ(middle, c.soxMiddle);
}

// A channel option appears only where the source has to be mixed down. Normalizing adds volnorm at
// the end of mencoder's filters but puts --norm first among sox's effects on the line, ahead of
// the channel count.
INSTANTIATE_TEST_SUITE_P(
    Cases, AudioChannels,
    ::testing::Values(
        ChannelCase{3, false, 6, false, "channels=2,lavcresample=32000", "br=128", {"-c", "2", "-r", "32000"}},
        ChannelCase{4, false, 2, false, "lavcresample=32000", "br=128", {"-r", "32000"}},
        ChannelCase{4, false, 1, false, "lavcresample=32000", "br=128", {"-r", "32000"}},
        ChannelCase{4, false, 0, false, "lavcresample=32000", "br=128", {"-r", "32000"}},  // 0 like 1-2
        ChannelCase{0, false, 2, false, "channels=1,lavcresample=32000", "br=128:mode=mono",
                    {"-c", "1", "-r", "32000"}},  // version 0 is always mono
        ChannelCase{4, true, 6, false, "channels=1,lavcresample=32000", "br=128:mode=mono",
                    {"-c", "1", "-r", "32000"}},
        ChannelCase{3, false, 6, true, "channels=2,lavcresample=32000,volnorm", "br=128",
                    {"--norm", "-c", "2", "-r", "32000"}},
        ChannelCase{1, true, 2, true, "channels=1,lavcresample=32000,volnorm", "br=128:mode=mono",
                    {"--norm", "-c", "1", "-r", "32000"}}));

// Both formats happen to end in five arguments, counted from the back. Vorbis passes a quality
// after -C, whereas GSM names its encoding with -e and has no rate to pass.
TEST_F(AudioCommandLinesTest, SoxFormats)
{
    settings.audio_codec = AudioCodec::Vorbis;
    AudioCommandLines vorbis = audioCommandLines(*work_, Source::parse("/m/a.mkv"), settings, 2, false);
    EXPECT_EQ(Args(vorbis.sox.end() - 5, vorbis.sox.end()), (Args{"-t", "ogg", "-C", "4", work_->sound()}));
    settings.audio_codec = AudioCodec::Libgsm;
    AudioCommandLines gsm = audioCommandLines(*work_, Source::parse("/m/a.mkv"), settings, 2, false);
    EXPECT_EQ(Args(gsm.sox.end() - 5, gsm.sox.end()), (Args{"-t", "wav", "-e", "gsm-full-rate", work_->sound()}));
}

// With automatic track choice off, the track number goes to both tools that open the source. No
// source length is passed, so the preview's end position stays.
TEST_F(AudioCommandLinesTest, PreviewAndManualTrackEndBothTools)
{
    settings.audio_autotrack = false;
    settings.audio_track = 2;
    settings.other_previewsize = 7;
    AudioCommandLines lines = audioCommandLines(*work_, Source::parse("/m/a.mkv"), settings, 2, true);
    const Args tail{"-aid", "2", "-endpos", "7"};
    EXPECT_EQ(Args(lines.encoder.end() - 4, lines.encoder.end()), tail);
    EXPECT_EQ(Args(lines.decoder.end() - 4, lines.decoder.end()), tail);
    // sox reads the already decoded sound from the pipe, so the track has been chosen before the
    // data reaches it.
    EXPECT_EQ(std::count(lines.sox.begin(), lines.sox.end(), "-aid"), 0);
}

// A source that is not longer than the preview gets no end position: told to
// stop at its very end, mencoder never stops. Only a second more keeps it.
TEST_F(AudioCommandLinesTest, PreviewOfASourceNoLongerThanThePreviewHasNoEnd)
{
    settings.other_previewsize = 10;
    // With a preview of 10 s, 10.9 is still short of 10 + 1 and gets no end position, while 11.0
    // gets one. An unknown length keeps the end position, as there is no sign that the source is
    // too short.
    const std::vector<std::pair<std::optional<double>, bool>> cases = {
        {10.0, false}, {9.5, false}, {10.9, false}, {11.0, true}, {3600.0, true}, {std::nullopt, true}};
    for (const auto& [length, ends] : cases) {
        SCOPED_TRACE(length ? std::to_string(*length) : "unknown length");
        AudioCommandLines lines = audioCommandLines(*work_, Source::parse("/m/a.mkv"), settings, 2, true, length);
        EXPECT_EQ(std::count(lines.encoder.begin(), lines.encoder.end(), "-endpos"), ends ? 1 : 0);
        EXPECT_EQ(std::count(lines.decoder.begin(), lines.decoder.end(), "-endpos"), ends ? 1 : 0);
        // The picture must follow the same rule as the sound, or one of them would be cut at the
        // preview's end and the other not. The first video command line stands for the rest.
        const Args video = Encoder::videoCommandLines(*work_, Source::parse("/m/a.mkv"), settings, true, Encoder::SubtitleFile{}, length).at(0);
        EXPECT_EQ(std::count(video.begin(), video.end(), "-endpos"), ends ? 1 : 0);
    }
}

// Passed as one argument, the whole text including its spaces would be taken as the name of the
// source. Split up, -cdrom-device reaches each tool as an option with its value.
TEST_F(AudioCommandLinesTest, DiscSourceWordsAreSeparateArguments)
{
    AudioCommandLines lines = audioCommandLines(*work_, Source::parse("vcd://2 -cdrom-device /dev/cdrom"), settings, 2, false);
    EXPECT_EQ(Args(lines.decoder.begin(), lines.decoder.begin() + 5),
              (Args{"mplayer", "vcd://2", "-cdrom-device", "/dev/cdrom", "-v"}));
    EXPECT_EQ(Args(lines.encoder.begin(), lines.encoder.begin() + 5),
              (Args{"mencoder", "vcd://2", "-cdrom-device", "/dev/cdrom", "-v"}));
}

TEST_F(AudioCommandLinesTest, TemporaryFolderWithListSeparatorsStaysOutOfTheDecoderOptions)
{
    // The colon, comma and equals sign all have a meaning inside mplayer's -ao value. A full path
    // there would be split into bogus suboptions, which is why the decoder is given a working
    // folder and a bare file name.
    std::filesystem::create_directory(tmp_.file("a:b,c=d"));
    work_.emplace(tmp_.file("a:b,c=d"));
    AudioCommandLines lines = audioCommandLines(*work_, Source::parse("rel/-clip.mkv"), settings, 2, false);
    EXPECT_EQ(after(lines.decoder, "-ao"), "pcm:fast:file=pipe");
    EXPECT_EQ(lines.decoderFolder, work_->folder());
    EXPECT_EQ(std::filesystem::path(work_->folder()).parent_path(), tmp_.file("a:b,c=d"));
    // The source is found from the decoder's own folder too.
    EXPECT_EQ(lines.decoder.at(1), (std::filesystem::current_path() / "rel/-clip.mkv").string());
    // For sox the paths are arguments of their own, so separators in them do no harm and the full
    // path can be used.
    EXPECT_EQ(lines.sox.at(3), work_->pipe());
    EXPECT_EQ(lines.sox.back(), work_->sound());
}

TEST(AudioEncoder, Mp2BitratesTheEncoderAccepts)
{
    struct Case {
        // Bitrates are in kbit/s. The frequency matters because the half sampling rates accept a
        // different set of bitrates.
        int requested;
        Mp2Channels channels;
        int frequency;
        int used;
    };
    const Case cases[] = {
        // Stereo refuses 32, 48, 56 and 80.
        {32, Mp2Channels::Stereo, 32000, 64},
        {48, Mp2Channels::Stereo, 32000, 64},
        {56, Mp2Channels::Stereo, 44100, 64},
        {80, Mp2Channels::Stereo, 48000, 64},  // 64 and 96 are as near: the lower
        {128, Mp2Channels::Stereo, 32000, 128},
        {384, Mp2Channels::Stereo, 32000, 384},
        // Mono refuses 224 to 384.
        {224, Mp2Channels::Mono, 32000, 192},
        {256, Mp2Channels::Mono, 32000, 192},
        {320, Mp2Channels::Mono, 32000, 192},
        {384, Mp2Channels::Mono, 32000, 192},
        {32, Mp2Channels::Mono, 32000, 32},
        {80, Mp2Channels::Mono, 32000, 80},
        // A one-channel source: a rate both modes take.
        {224, Mp2Channels::Either, 32000, 192},
        {32, Mp2Channels::Either, 32000, 64},
        {128, Mp2Channels::Either, 32000, 128},
        // Off-table values.
        {100, Mp2Channels::Stereo, 32000, 96},
        {1000, Mp2Channels::Stereo, 32000, 384},
        {1, Mp2Channels::Mono, 32000, 32},
        // The half sampling rates take 8 to 160 in both modes.
        {224, Mp2Channels::Stereo, 22050, 160},
        {32, Mp2Channels::Stereo, 24000, 32},
        {144, Mp2Channels::Mono, 16000, 144},
    };
    // The nearest accepted bitrate wins. For 100 in stereo, 96 is 4 away and 112 is 12 away, so 96
    // is used; 1000 falls to the highest, 384, and 1 in mono rises to the lowest, 32.
    for (const Case& c : cases)
        EXPECT_EQ(mp2Bitrate(c.requested, c.channels, c.frequency), c.used)
            << c.requested << " " << static_cast<int>(c.channels) << " " << c.frequency;
}

// Follows the bitrate choice through to mencoder's options, where version, forced mono and the
// source's channels together decide which set applies. A mono source at version 4 gets 192 for
// 256, yet without mode=mono, while a stereo source keeps 256.
TEST_F(AudioCommandLinesTest, RefusedMp2RatesBecomeAcceptedOnes)
{
    struct Case {
        int version;
        bool mono;
        long long channels;
        int requested;
        std::string twolame;
    };
    const Case cases[] = {
        {3, false, 2, 32, "br=64"},
        {3, false, 6, 80, "br=64"},
        {0, false, 2, 224, "br=192:mode=mono"},   // version 0 is mono
        {4, true, 2, 384, "br=192:mode=mono"},    // forced mono
        {4, false, 1, 256, "br=192"},             // a mono source
        {4, false, 2, 256, "br=256"},
    };
    for (const Case& c : cases) {
        settings.dpg_version = c.version;
        settings.audio_mono = c.mono;
        settings.audio_bitrate_mp2 = c.requested;
        AudioCommandLines lines = audioCommandLines(*work_, Source::parse("/m/a.mkv"), settings, c.channels, false);
        EXPECT_EQ(after(lines.encoder, "-twolameopts"), c.twolame) << c.requested;
    }
}

TEST(AudioEncoder, VorbisQuality)
{
    const std::pair<int, std::string> listed[] = {{45, "-1"}, {64, "0"},  {80, "1"},  {96, "2"},
                                                  {112, "3"}, {128, "4"}, {160, "5"}, {192, "6"},
                                                  {224, "7"}, {256, "8"}, {320, "9"}, {500, "10"}};
    for (const auto& [rate, quality] : listed)
        EXPECT_EQ(vorbisQuality(rate), quality) << rate;
    // Off the table: the nearest listed rate, the lower one on a tie.
    const std::pair<int, std::string> nearest[] = {{0, "-1"},  {-20, "-1"}, {100, "2"},
                                                   {72, "0"},  {144, "4"},  {145, "5"},
                                                   {410, "9"}, {411, "10"}, {INT_MAX, "10"}};
    // Ties lie halfway between listed rates: 144 is 16 from both 128 and 160 and gives "4", but
    // 145 is nearer 160 and gives "5". Likewise 410 is 90 from both 320 and 500. Values beyond
    // either end take the end's quality.
    for (const auto& [rate, quality] : nearest)
        EXPECT_EQ(vorbisQuality(rate), quality) << rate;
}

// Only a value made up entirely of digits counts, so "x", "2 " with its trailing space and the
// empty value are passed over until the 1. A reported 0 is a result of its own, distinct from no
// line at all.
TEST(AudioEncoder, ChannelCountFromTheProbe)
{
    EXPECT_EQ(probeChannelCount("ID_AUDIO_ID=0\nID_AUDIO_NCH=6\nID_AUDIO_NCH=2\n"), 6);  // the first counts
    EXPECT_EQ(probeChannelCount("ID_AUDIO_NCH=0\nID_AUDIO_NCH=2\n"), 0);
    EXPECT_EQ(probeChannelCount("ID_AUDIO_NCH=x\nID_AUDIO_NCH=2 \nID_AUDIO_NCH=\nID_AUDIO_NCH=1\n"), 1);
    EXPECT_EQ(probeChannelCount("ID_VIDEO_ID=0\nID_EXIT=EOF\n"), std::nullopt);
    // A number too large for the type must still come out as more than two channels, not as a
    // failure or a small count.
    EXPECT_GT(*probeChannelCount("ID_AUDIO_NCH=99999999999999999999999\n"), 2);
}

// ---- the worker threads, with stand-in tools ----

TEST(SoxThread, AFailingToolLeavesItsOutput)
{
    // The non-zero exit status makes this a failure; the message is then a fixed heading followed
    // by what the tool printed.
    SoxThread sox({"/bin/sh", "-c", "echo 'sox FAIL formats'; exit 2"});
    sox.start();
    sox.join();
    EXPECT_EQ(sox.getErrorMessage(), "ERROR ON SOX\n\nsox FAIL formats\n");
    EXPECT_TRUE(sox.finished());
}

TEST(SoxThread, ASuccessfulToolLeavesNoMessage)
{
    // The carriage returns imitate a progress display that rewrites its line. Output alone is no
    // error when the exit status is 0.
    SoxThread sox({"/bin/sh", "-c", "printf 'In:0%%\\rIn:50%%\\rDone.\\n'"});
    sox.start();
    sox.join();
    EXPECT_EQ(sox.getErrorMessage(), std::nullopt);
}

TEST(SoxThread, StopEndsASilentToolAtOnce)
{
    // Like sox waiting in open() for the pipe: no output at all.
    SoxThread sox({"/bin/sh", "-c", "exec sleep 60"});
    sox.start();
    // Gives the thread time to start the tool, so that the stop meets a running process rather
    // than one not yet started.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    sox.stopThread();
    sox.join();  // would take a minute if the tool were not terminated
    EXPECT_EQ(sox.getErrorMessage(), "Audio encoding stopped");
}

// A stop requested before start must be remembered by the thread. If it were lost, the missing
// source would lead to some other message than the one expected.
TEST(EncodeAudioThread, StoppedBeforeItStartsRunsNoTool)
{
    Settings settings;
    settings.audio_codec = AudioCodec::Vorbis;
    testenv::TempDir tmp;
    WorkFiles work(tmp.path());
    EncodeAudioThread thread(work, Source::parse("/no/such/file.avi"), "file.avi", settings);
    thread.stopThread();
    ::testing::internal::CaptureStdout();
    thread.start();
    thread.join();
    // The captured text is complete only after join, since the thread itself prints the line.
    std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(thread.getErrorMessage(), "Audio encoding stopped");
    EXPECT_EQ(out, "Audio exception: Audio encoding stopped\n");
}

}  // namespace
