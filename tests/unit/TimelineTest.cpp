// The pictures and the sound of a file decoded on its own time line: the
// decoder's and the encoder's command lines through the pipe, where the two
// streams start, and how a picture kept in shape sits in the DPG frame.
#include "core/ProgressWatchdog.h"
#include "encoder/AudioEncoder.h"
#include "encoder/SourceInfo.h"
#include "encoder/Timeline.h"
#include "encoder/VideoEncoder.h"
#include "common/TestEnv.h"
#include "encoder/WorkFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

using namespace Encoder;
using Args = std::vector<std::string>;

namespace {

// A Matroska file: picture (stream 0, starting at `videoStart`), two sound
// tracks, a font, an ASS and an SRT subtitle track (the SRT marked default).
SourceInfo matroska(double videoStart = 0, double soundStart = 0, int rotation = 0, int width = 640,
                    int height = 480)
{
    SourceInfo info = parseIdentify(
        "[lavf] stream 0: video (h264), -vid 0\nID_VIDEO_ID=0\n"
        "ID_AUDIO_ID=0\n[lavf] stream 1: audio (aac), -aid 0\nID_AUDIO_ID=1\n[lavf] stream 2: audio (ac3), -aid 1\n"
        "ID_SUBTITLE_ID=0\n[lavf] stream 4: subtitle (ssa), -sid 0\n"
        "ID_SUBTITLE_ID=1\n[lavf] stream 5: subtitle (srt), -sid 1\n"
        "ID_SUBTITLE_ID=2\n[lavf] stream 6: subtitle (dvdsub), -sid 2\n"
        "ID_AUDIO_NCH=6\nID_LENGTH=60.00\n");
    const std::string w = std::to_string(width), h = std::to_string(height);
    addStreamProbe(info, "streams.stream.0.codec_type=\"video\"\nstreams.stream.0.width=" + w +
                             "\nstreams.stream.0.height=" + h + "\nstreams.stream.0.start_time=\"" +
                             std::to_string(videoStart) + "\"\nstreams.stream.0.side_data_list.side_data.0.rotation=" +
                             std::to_string(rotation) +
                             "\nstreams.stream.1.codec_type=\"audio\"\nstreams.stream.1.channels=6\n"
                             "streams.stream.1.start_time=\"" + std::to_string(soundStart) + "\"\n"
                             "streams.stream.2.codec_type=\"audio\"\nstreams.stream.2.channels=2\n"
                             "streams.stream.2.start_time=\"0.500000\"\n"
                             "streams.stream.3.codec_type=\"attachment\"\n"
                             "streams.stream.4.codec_type=\"subtitle\"\nstreams.stream.4.codec_name=\"ass\"\n"
                             "streams.stream.5.codec_type=\"subtitle\"\nstreams.stream.5.codec_name=\"subrip\"\n"
                             "streams.stream.5.disposition.default=1\n"
                             "streams.stream.6.codec_type=\"subtitle\"\nstreams.stream.6.codec_name=\"dvd_subtitle\"\n"
                             "format.start_time=\"0.000000\"\nformat.duration=\"60.000000\"\n");
    info.source = Source::parse("/films/my film.mkv");
    return info;
}

class Timeline : public ::testing::Test {
protected:
    void SetUp() override
    {
        settings = Settings::defaults();
        settings.subtitles_source = SubtitleSource::Disable;
        settings.video_fps = 15;
        work_.emplace(tmp_.path());
    }
    static std::string graph(const Args& line)
    {
        auto it = std::find(line.begin(), line.end(), "-filter_complex");
        return it == line.end() ? "<none>" : *(it + 1);
    }
    Settings settings;
    testenv::TempDir tmp_;
    std::optional<WorkFiles> work_;
};

TEST_F(Timeline, BothStreamsCountFromTheEarlierStart)
{
    // The sound starts 2 s after the picture: 2 s of silence in front of it.
    SourceInfo late = matroska(0, 2);
    ASSERT_TRUE(decodesWithTimeStamps(late, settings));
    EXPECT_DOUBLE_EQ(*timelineStart(late, settings), 0);
    EXPECT_DOUBLE_EQ(soundDelay(late, settings), 2);
    // The picture starts later: it waits (its first picture is shown longer), the sound needs nothing.
    SourceInfo early = matroska(0.4, 0);
    EXPECT_DOUBLE_EQ(*timelineStart(early, settings), 0);
    EXPECT_DOUBLE_EQ(soundDelay(early, settings), 0);
    // The chosen track counts.
    settings.audio_autotrack = false;
    settings.audio_track = 1;
    EXPECT_DOUBLE_EQ(soundDelay(matroska(0.1, 0), settings), 0.4);
    // A disc keeps its decoders, which count each stream from its first frame.
    SourceInfo disc = late;
    disc.source = Source::parse("dvd://1 -dvd-device /dev/dvd");
    EXPECT_FALSE(decodesWithTimeStamps(disc, settings));
    EXPECT_DOUBLE_EQ(soundDelay(disc, settings), 0);
}

TEST_F(Timeline, ThePictureIsTimedScaledAndWrittenToThePipe)
{
    // A picture of a DVD's size or less is decoded by one thread, a larger one by as many as pay.
    Args line = pipeDecoderCommandLine(matroska(0.5, 0.25, 0, 1280, 720), settings, false,
                                       pictureLayout(settings, std::nullopt));
    // Its status lines are the watchdog's too.
    Args start = {"ffmpeg", "-nostdin", "-hide_banner"};
    for (const std::string& option : ProgressWatchdog::ffmpegStatusOptions())
        start.push_back(option);
    start.insert(start.end(), {"-loglevel", "error"});
    Args expected = start;
    expected.insert(expected.end(), {"-copyts", "-i", "/films/my film.mkv", "-filter_complex"});
    EXPECT_EQ(Args(line.begin(), line.begin() + static_cast<long>(expected.size())), expected);
    line = pipeDecoderCommandLine(matroska(0.5, 0.25), settings, false, pictureLayout(settings, std::nullopt));
    expected = start;
    expected.insert(expected.end(), {"-threads", "1", "-copyts", "-i", "/films/my film.mkv", "-filter_complex"});
    EXPECT_EQ(Args(line.begin(), line.begin() + static_cast<long>(expected.size())), expected);
    EXPECT_EQ(graph(line),
              "[0:0]fps=fps=15:start_time=0.250000,scale=256:192:flags=lanczos,format=yuv420p[picture]");
    EXPECT_EQ(Args(line.end() - 7, line.end()),
              (Args{"-map", "[picture]", "-fps_mode", "passthrough", "-f", "yuv4mpegpipe", "-"}));

    settings.dpg_quality = Quality::Low;
    settings.video_pixel = 0;
    settings.other_previewsize = 5;
    line = pipeDecoderCommandLine(matroska(), settings, true, pictureLayout(settings, std::nullopt));
    EXPECT_EQ(graph(line), "[0:0]fps=fps=15:start_time=0.000000,format=rgb555le,scale=256:192:flags=bicubic,"
                           "format=yuv420p[picture]");
    const Args frames = {"-frames:v", "75"};  // five seconds of pictures
    EXPECT_NE(std::search(line.begin(), line.end(), frames.begin(), frames.end()), line.end());
}

TEST_F(Timeline, AHighPictureKeptInShapeStandsBetweenBlackBars)
{
    // 9:16 (a phone held upright): 108 of 256 columns, centred.
    settings.video_height = 192;
    PictureLayout portrait = pictureLayout(settings, 0.5625);
    EXPECT_EQ(portrait.pictureWidth, 108);
    EXPECT_EQ(portrait.left(), 74);
    EXPECT_EQ(graph(pipeDecoderCommandLine(matroska(), settings, false, portrait)),
              "[0:0]fps=fps=15:start_time=0.000000,scale=108:192:flags=lanczos,pad=256:192:74:0:black,"
              "format=yuv420p[picture]");
    // A little below 4:3 (PAL without its aspect, 5:4): 240 wide.
    EXPECT_EQ(pictureLayout(settings, 1.25).pictureWidth, 240);
    // 4:3 and wider fill the width.
    EXPECT_EQ(pictureLayout(settings, 1.3333).pictureWidth, 256);
    EXPECT_EQ(pictureLayout(settings, 1.7778).pictureWidth, 256);
    EXPECT_EQ(pictureLayout(settings, std::nullopt).pictureWidth, 256);
    // Wider than the frame's height allows, which is a multiple of 16: the
    // picture keeps its height (2.39:1 is 107 lines, 1.85:1 138) and black
    // lines fill the frame above and below instead of a stretch.
    settings.video_height = 112;
    PictureLayout scope = pictureLayout(settings, 2.39);
    EXPECT_EQ(scope.pictureWidth, 256);
    EXPECT_EQ(scope.pictureHeight, 108);
    EXPECT_EQ(scope.top(), 2);
    EXPECT_EQ(graph(pipeDecoderCommandLine(matroska(), settings, false, scope)),
              "[0:0]fps=fps=15:start_time=0.000000,scale=256:108:flags=lanczos,pad=256:112:0:2:black,"
              "format=yuv420p[picture]");
    Args wide = videoCommandLines(*work_, Source::parse("dvd://1"), settings, false, SubtitleFile{}, std::nullopt, scope).at(0);
    EXPECT_EQ(*(std::find(wide.begin(), wide.end(), "-vf") + 1),
              "softskip,scale=256:108:::3,expand=256:112:0:2,harddup,fixpts=fps=15");
    settings.video_height = 144;
    EXPECT_EQ(pictureLayout(settings, 1.85).pictureHeight, 138);
    EXPECT_EQ(pictureLayout(settings, 1.7778).pictureHeight, 144) << "16:9 fills the frame";
    // A height rounded down: as high as the frame, narrower (1.9:1 is 134.7 lines in 128).
    settings.video_height = 128;
    EXPECT_EQ(pictureLayout(settings, 1.9).pictureHeight, 128);
    EXPECT_EQ(pictureLayout(settings, 1.9).pictureWidth, 244);
    settings.video_height = 192;
    // mencoder's own path (discs) pads the same way.
    Args mencoder = videoCommandLines(*work_, Source::parse("dvd://1"), settings, false, SubtitleFile{}, std::nullopt, portrait).at(0);
    EXPECT_EQ(*(std::find(mencoder.begin(), mencoder.end(), "-vf") + 1),
              "softskip,scale=108:192:::3,expand=256:192:74:0,harddup,fixpts=fps=15");
}

TEST_F(Timeline, PicturesWithoutTheirOwnTimesAreTimedWhereTheyBelong)
{
    const std::string player = "[lavf] stream 0: video (h264), -vid 0\nID_VIDEO_ID=0\nID_AUDIO_ID=0\n"
                               "[lavf] stream 1: audio (aac), -aid 0\nID_LENGTH=60.00\n";
    const std::string streams = "streams.stream.0.codec_type=\"video\"\nstreams.stream.0.width=160\n"
                                "streams.stream.0.height=120\nstreams.stream.0.r_frame_rate=\"25/1\"\n"
                                "streams.stream.0.has_b_frames=2\nstreams.stream.0.start_time=\"0.100000\"\n"
                                "streams.stream.1.codec_type=\"audio\"\nstreams.stream.1.start_time=\"-0.283000\"\n"
                                "format.start_time=\"-0.283000\"\n";
    auto packet = [](int n, int stream, const char* pts, const char* dts) {
        const std::string key = "packets.packet." + std::to_string(n) + ".";
        return key + "stream_index=" + std::to_string(stream) + "\n" + key + "pts_time=\"" + pts + "\"\n" + key +
               "dts_time=\"" + dts + "\"\n";
    };
    // A Matroska film cut to start at -0.26 s: its first three pictures could
    // not be stored with their times (B-frames: a timed one among them); the
    // sound's could.
    SourceInfo film = parseIdentify(player);
    addStreamProbe(film, streams + packet(0, 0, "N/A", "N/A") + packet(1, 1, "-0.283000", "-0.283000") +
                             packet(2, 0, "N/A", "N/A") + packet(3, 0, "0.100000", "N/A") +
                             packet(4, 0, "N/A", "N/A") + packet(5, 0, "0.020000", "0.020000") +
                             packet(6, 0, "0.060000", "0.060000"));
    ASSERT_EQ(film.video.size(), 1u);
    EXPECT_EQ(film.video[0].untimedFrames, 3);
    EXPECT_DOUBLE_EQ(*film.video[0].timedStart, 0.02);
    EXPECT_DOUBLE_EQ(*film.video[0].start, 0.02 - 3 / 25.0);
    EXPECT_EQ(film.video[0].lateFrames, 0);
    EXPECT_EQ(graph(pipeDecoderCommandLine(film, settings, false, pictureLayout(settings, std::nullopt))),
              "[0:0]setpts='if(lt(N,3),round((0.020000-(3-N)/25.000000)/TB),PTS)',fps=fps=15:start_time=-0.283000,"
              "scale=256:192:flags=lanczos,format=yuv420p[picture]");

    // An AVI file with B-frames: decoding times only, the pictures come out two frames late.
    SourceInfo avi = parseIdentify(player);
    addStreamProbe(avi, streams + packet(0, 0, "N/A", "0.000000") + packet(1, 0, "N/A", "0.040000") +
                            packet(2, 0, "0.080000", "0.080000"));
    EXPECT_EQ(avi.video[0].untimedFrames, 0);
    EXPECT_EQ(avi.video[0].lateFrames, 2);
    EXPECT_EQ(graph(pipeDecoderCommandLine(avi, settings, false, pictureLayout(settings, std::nullopt))),
              "[0:0]setpts='round(PTS-0.080000/TB)',fps=fps=15:start_time=-0.283000,scale=256:192:flags=lanczos,"
              "format=yuv420p[picture]");

    // Every picture timed: nothing changes.
    SourceInfo timed = parseIdentify(player);
    addStreamProbe(timed, streams + packet(0, 0, "0.000000", "-0.080000") + packet(1, 0, "0.120000", "-0.040000"));
    EXPECT_EQ(timed.video[0].untimedFrames, 0);
    EXPECT_EQ(timed.video[0].lateFrames, 0);
    EXPECT_EQ(graph(pipeDecoderCommandLine(timed, settings, false, pictureLayout(settings, std::nullopt))).find("setpts"),
              std::string::npos);
}

TEST_F(Timeline, RotatedPictureIsShownUprightWithItsShape)
{
    // Stored 1920 x 1080 and turned by a quarter: shown 1080 wide, 1920 high.
    SourceInfo phone = matroska(0, 0, 90, 1920, 1080);
    EXPECT_DOUBLE_EQ(*phone.pictureRatio("phone.mp4"), 0.5625);
}

TEST_F(Timeline, SubtitlesAreDrawnAtTheDpgSize)
{
    // The source's default track (SRT, the second subtitle stream) with "auto",
    // in the font of the settings, shaped as the source is shown.
    settings.subtitles_source = SubtitleSource::Auto;
    settings.subtitles_font = "DejaVu Sans";
    EXPECT_EQ(graph(pipeDecoderCommandLine(matroska(), settings, false, pictureLayout(settings, std::nullopt))),
              "[0:0]fps=fps=15:start_time=0.000000,scale=256:192:flags=lanczos,subtitles=filename=/films/my film.mkv"
              ":si=1:original_size=640x480:force_style=FontName=DejaVu Sans\\,Fontsize=19\\,MarginV=5,format=yuv420p[picture]");
    // A styled track keeps its own fonts, colours and places.
    settings.subtitles_source = SubtitleSource::Sid;
    settings.subtitles_track = 0;
    EXPECT_EQ(graph(pipeDecoderCommandLine(matroska(), settings, false, pictureLayout(settings, std::nullopt))),
              "[0:0]fps=fps=15:start_time=0.000000,scale=256:192:flags=lanczos,subtitles=filename=/films/my film.mkv"
              ":si=0:original_size=640x480,format=yuv420p[picture]");
    // Pictures (DVD subtitles) lie over the source's picture before it is scaled.
    settings.subtitles_track = 2;
    EXPECT_EQ(graph(pipeDecoderCommandLine(matroska(), settings, false, pictureLayout(settings, std::nullopt))),
              "[0:0][0:6]overlay=eof_action=pass,fps=fps=15:start_time=0.000000,scale=256:192:flags=lanczos,"
              "format=yuv420p[picture]");
    // A track the source lacks draws nothing.
    settings.subtitles_track = 9;
    EXPECT_EQ(graph(pipeDecoderCommandLine(matroska(), settings, false, pictureLayout(settings, std::nullopt))).find("subtitles"),
              std::string::npos);
    // The file chosen for the source, read in its encoding; its name escaped for the filter graph.
    settings.subtitles_source = SubtitleSource::File;
    SubtitleFile file;
    file.path = "/subs/it's a:b,c[1];\\.srt";
    file.encoding = "ISO-8859-1";
    EXPECT_NE(graph(pipeDecoderCommandLine(matroska(), settings, false, pictureLayout(settings, std::nullopt), file))
                  .find("subtitles=filename=/subs/it\\\\\\'s a\\\\:b\\,c\\[1\\]\\;\\\\\\\\.srt:charenc=ISO-8859-1:"),
              std::string::npos);
}

TEST_F(Timeline, FilterGraphValuesAreEscapedTwice)
{
    EXPECT_EQ(filterGraphValue("plain name.srt"), "plain name.srt");
    EXPECT_EQ(filterGraphValue("a:b"), "a\\\\:b");
    EXPECT_EQ(filterGraphValue("a,b;c[d]"), "a\\,b\\;c\\[d\\]");
    EXPECT_EQ(filterGraphValue("it's"), "it\\\\\\'s");
    EXPECT_EQ(filterGraphValue("a\\b"), "a\\\\\\\\b");
}

TEST_F(Timeline, TheEncoderReadsThePipeWithTheCodecOptions)
{
    std::vector<Args> lines = pipeEncoderCommandLines(*work_, settings);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], (Args{"mencoder", "-", "-demuxer", "y4m", "-noskip", "-v", "-ofps", "15", "-nosound", "-ovc",
                              "lavc", "-lavcopts",
                              "vcodec=mpeg1video:vstrict=-2:mbd=2:trell:o=mpv_flags=+mv0:keyint=15:cmp=2:subcmp=2:"
                              "precmp=2:last_pred=2:dia=2:vbitrate=288:vratetol=288",
                              "-o", work_->video(), "-of", "rawvideo"}));
    settings.dpg_quality = Quality::DoublePass;
    lines = pipeEncoderCommandLines(*work_, settings);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0][12].find(":vpass=1:turbo"), std::string::npos);
    EXPECT_NE(lines[1][12].find(":vpass=2:"), std::string::npos);
}

TEST_F(Timeline, TheSoundIsDecodedOnTheTimeLineAndEncodedBySox)
{
    // The picture starts at 0.5 s, the sound at 1.5 s: the sound's first
    // sample belongs 0.5 s after the file's start (16000 samples at 32000 Hz),
    // and the resampler pads it with the second of silence up to its own
    // time stamp. The MP2 filter banks' delay is taken off the front.
    AudioCommandLines lines = timedAudioCommandLines(*work_, matroska(0.5, 1.5), settings, 6, false);
    EXPECT_TRUE(lines.encoder.empty());
    EXPECT_EQ(lines.decoderTool, "FFMPEG");
    EXPECT_EQ(lines.decoderFolder, work_->folder());
    EXPECT_EQ(lines.decoder,
              (Args{"ffmpeg", "-nostdin", "-hide_banner", "-stats", "-stats_period", "0.500", "-loglevel", "error", "-y", "-i",
                    "/films/my film.mkv", "-map", "0:1", "-vn", "-af",
                    "aresample=osr=32000:async=1:first_pts=16000,atrim=start_sample=481", "-ac", "2", "-f", "wav",
                    "pipe"}));
    EXPECT_EQ(lines.sox, (Args{"sox", "-V3", "-S", "-t", "wav", work_->pipe(), "-c", "2", "-r", "32000", "-t", "mp2",
                               "-C", "128", work_->sound()}));

    settings.audio_codec = AudioCodec::Vorbis;
    settings.audio_mono = true;
    settings.audio_autotrack = false;
    settings.audio_track = 1;
    settings.other_previewsize = 7;
    lines = timedAudioCommandLines(*work_, matroska(0, 2), settings, 2, true);
    EXPECT_EQ(Args(lines.decoder.begin() + 11, lines.decoder.end()),
              (Args{"-map", "0:2", "-vn", "-af", "aresample=osr=32000:async=1:first_pts=0", "-ac", "1", "-t", "7",
                    "-f", "wav", "pipe"}));
    EXPECT_EQ(Args(lines.sox.end() - 5, lines.sox.end()), (Args{"-t", "ogg", "-C", "4", work_->sound()}));
}

// The picture's decoder writes the sound too, on the source's own time
// stamps: the sound is moved back by the file's first time stamp (2 s here)
// first, as a decoder of its own would have moved it; sox reads it from its
// standard input.
TEST_F(Timeline, TheSoundRidesWithThePictureOnTheSourceTimeStamps)
{
    SourceInfo info = matroska(2.5, 3.5);
    info.start = 2.0;
    const Args alone = timedAudioCommandLines(*work_, info, settings, 6, false).decoder;
    EXPECT_EQ(Args(alone.begin() + 11, alone.end()),
              (Args{"-map", "0:1", "-vn", "-af", "aresample=osr=32000:async=1:first_pts=16000,atrim=start_sample=481",
                    "-ac", "2", "-f", "wav", "pipe"}));
    const std::optional<SharedSound> sound = sharedSound(*work_, info, settings, false);
    ASSERT_TRUE(sound);
    EXPECT_EQ(sound->decoderOutput,
              (Args{"-map", "0:1", "-vn", "-af",
                    "asetpts=PTS-2.000000/TB,aresample=osr=32000:async=1:first_pts=16000,atrim=start_sample=481", "-ac",
                    "2", "-f", "wav", "pipe:3"}));
    EXPECT_EQ(sound->sox, (Args{"sox", "-V3", "-S", "-t", "wav", "-", "-c", "2", "-r", "32000", "-t", "mp2", "-C",
                                "128", work_->sound()}));
    EXPECT_EQ(sound->mp2Bitrate, 128);

    // A track the source does not have, or no channel count: the sound is left
    // to a worker of its own.
    settings.audio_autotrack = false;
    settings.audio_track = 5;
    EXPECT_FALSE(sharedSound(*work_, info, settings, false));
    settings.audio_autotrack = true;
    info.identifyOutput.clear();
    EXPECT_FALSE(sharedSound(*work_, info, settings, false));
}

}  // namespace
