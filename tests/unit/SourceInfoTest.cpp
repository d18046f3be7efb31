// What the player's identify run and the stream probe say about a source,
// read into one value: tracks with the player's numbers, matched to the
// streams the probe describes.
#include "core/RuvixError.h"
#include "encoder/SourceInfo.h"

#include <gtest/gtest.h>

using namespace Encoder;

namespace {

// A Matroska file as mplayer 1.5 identifies it: its lavf reader names each
// stream with the number the options use.
const char* const kMatroskaIdentify =
    "[lavf] stream 0: video (h264), -vid 0\n"
    "ID_VIDEO_ID=0\n"
    "ID_AUDIO_ID=0\n"
    "ID_AID_0_LANG=eng\n"
    "[lavf] stream 1: audio (aac), -aid 0, -alang eng\n"
    "ID_AUDIO_ID=1\n"
    "ID_AID_1_LANG=fre\n"
    "ID_AID_1_NAME=Commentaire\n"
    "[lavf] stream 2: audio (ac3), -aid 1, -alang fre\n"
    "ID_SUBTITLE_ID=0\n"
    "ID_SID_0_LANG=fre\n"
    "[lavf] stream 4: subtitle (ssa), -sid 0, -slang fre\n"
    "ID_SUBTITLE_ID=1\n"
    "ID_SID_1_LANG=eng\n"
    "[lavf] stream 5: subtitle (srt), -sid 1, -slang eng\n"
    "ID_DEMUXER=lavfpref\n"
    "ID_VIDEO_FORMAT=H264\n"
    "ID_VIDEO_WIDTH=1920\n"
    "ID_VIDEO_HEIGHT=1080\n"
    "ID_VIDEO_FPS=29.970\n"
    "ID_VIDEO_ASPECT=0.0000\n"
    "ID_AUDIO_FORMAT=MP4A\n"
    "ID_AUDIO_RATE=48000\n"
    "ID_AUDIO_NCH=6\n"
    "ID_START_TIME=0.00\n"
    "ID_LENGTH=60.06\n"
    "ID_AUDIO_NCH=2\n"
    "ID_VIDEO_ASPECT=1.7778\n"
    "ID_EXIT=EOF\n";

// The same file as the stream probe describes it (stream 3 is a font).
const char* const kMatroskaProbe =
    "streams.stream.0.index=0\n"
    "streams.stream.0.codec_name=\"h264\"\n"
    "streams.stream.0.codec_type=\"video\"\n"
    "streams.stream.0.width=1920\n"
    "streams.stream.0.height=1080\n"
    "streams.stream.0.display_aspect_ratio=\"16:9\"\n"
    "streams.stream.0.r_frame_rate=\"30000/1001\"\n"
    "streams.stream.0.avg_frame_rate=\"24000/1001\"\n"
    "streams.stream.0.start_time=\"0.067000\"\n"
    "streams.stream.0.disposition.default=1\n"
    "streams.stream.0.side_data_list.side_data.0.rotation=-90\n"
    "streams.stream.1.index=1\n"
    "streams.stream.1.codec_name=\"aac\"\n"
    "streams.stream.1.codec_type=\"audio\"\n"
    "streams.stream.1.sample_rate=\"48000\"\n"
    "streams.stream.1.channels=6\n"
    "streams.stream.1.start_time=\"2.000000\"\n"
    "streams.stream.1.disposition.default=0\n"
    "streams.stream.2.index=2\n"
    "streams.stream.2.codec_name=\"ac3\"\n"
    "streams.stream.2.codec_type=\"audio\"\n"
    "streams.stream.2.sample_rate=\"44100\"\n"
    "streams.stream.2.channels=2\n"
    "streams.stream.2.start_time=\"N/A\"\n"
    "streams.stream.2.disposition.default=1\n"
    "streams.stream.2.tags.language=\"fre\"\n"
    "streams.stream.2.tags.title=\"Commentaire \\\"en direct\\\"\"\n"
    "streams.stream.3.index=3\n"
    "streams.stream.3.codec_name=\"ttf\"\n"
    "streams.stream.3.codec_type=\"attachment\"\n"
    "streams.stream.4.index=4\n"
    "streams.stream.4.codec_name=\"ass\"\n"
    "streams.stream.4.codec_type=\"subtitle\"\n"
    "streams.stream.4.disposition.default=1\n"
    "streams.stream.4.disposition.forced=0\n"
    "streams.stream.5.index=5\n"
    "streams.stream.5.codec_name=\"subrip\"\n"
    "streams.stream.5.codec_type=\"subtitle\"\n"
    "streams.stream.5.disposition.forced=1\n"
    "format.format_name=\"matroska,webm\"\n"
    "format.start_time=\"0.000000\"\n"
    "format.duration=\"60.064000\"\n";

// Reads the player's output with no probe after it, so each expected value comes from an ID_ line
// or from a "[lavf] stream" line.
TEST(SourceInfo, IdentifyAloneNamesTracksLanguagesAndThePlayingPicture)
{
    SourceInfo info = parseIdentify(kMatroskaIdentify);
    // Only addStreamProbe can turn this on; parsing the identify text leaves it off.
    EXPECT_FALSE(info.streamsProbed);
    EXPECT_EQ(info.container, "lavfpref");
    ASSERT_TRUE(info.length);
    EXPECT_DOUBLE_EQ(*info.length, 60.06);

    ASSERT_EQ(info.video.size(), 1u);
    EXPECT_EQ(info.video[0].stream, 0);
    EXPECT_EQ(info.video[0].width, 1920);
    EXPECT_EQ(info.video[0].height, 1080);
    EXPECT_DOUBLE_EQ(info.video[0].fps, 29.97);
    EXPECT_DOUBLE_EQ(info.video[0].aspect, 1.7778);  // the last aspect line

    ASSERT_EQ(info.audio.size(), 2u);
    EXPECT_EQ(info.audio[1].id, 1);
    // The track id and the stream number differ: "[lavf] stream 2: audio (ac3), -aid 1" ties id 1
    // to stream 2, because the video takes stream 0.
    EXPECT_EQ(info.audio[1].stream, 2);
    EXPECT_EQ(info.audio[1].codec, "ac3");
    EXPECT_EQ(info.audio[1].language, "fre");
    EXPECT_EQ(info.audio[1].title, "Commentaire");
    // ID_AUDIO_RATE carries no track number, so its value goes to the first sound track.
    EXPECT_EQ(info.audio[0].rate, 48000);  // the playing track's details

    ASSERT_EQ(info.subtitles.size(), 2u);
    EXPECT_EQ(info.subtitles[0].format, "ssa");
    EXPECT_EQ(info.subtitles[0].stream, 4);
    EXPECT_EQ(info.subtitles[1].language, "eng");
    // The text has ID_AUDIO_NCH=6 and later ID_AUDIO_NCH=2. Here the first line wins, the opposite
    // of the aspect, where the first line is still 0.0000.
    EXPECT_EQ(info.channelCount(), 6);  // the first channel line counts
    EXPECT_DOUBLE_EQ(*info.pictureRatio("movie.mkv"), 1.7778);
}

// Applies the probe on top of the identify result. The identify run has already tied each track to
// a stream number, so the probe's details land on the right track even with the font in between as
// stream 3.
TEST(SourceInfo, TheStreamProbeAddsTimingRotationAndPerTrackDetails)
{
    SourceInfo info = parseIdentify(kMatroskaIdentify);
    // Must come after parseIdentify, since it fills in the tracks that call created.
    addStreamProbe(info, kMatroskaProbe);
    ASSERT_TRUE(info.streamsProbed);
    EXPECT_EQ(info.container, "matroska,webm");
    // The probe says 60.064, but a length already known from ID_LENGTH is kept.
    EXPECT_DOUBLE_EQ(*info.length, 60.06);  // as the file announces it to the player
    // An announced start of zero is a value, not an absent one, so the optional has to be filled.
    EXPECT_DOUBLE_EQ(*info.start, 0.0);

    const VideoTrack& video = info.video.at(0);
    // fps comes from r_frame_rate and averageFps from avg_frame_rate. The sample gives them
    // different values so that a mix-up would show.
    EXPECT_DOUBLE_EQ(video.fps, 30000.0 / 1001.0);
    EXPECT_DOUBLE_EQ(video.averageFps, 24000.0 / 1001.0);
    // The probe's -90 is brought into the range of a full turn: -90 + 360 = 270.
    EXPECT_EQ(video.rotation, 270);
    EXPECT_TRUE(video.sideways());
    EXPECT_DOUBLE_EQ(*video.start, 0.067);
    // Shown on its side, the picture is higher than wide.
    EXPECT_DOUBLE_EQ(*info.pictureRatio("phone.mp4"), 0.5625);

    const AudioTrack& first = info.audio.at(0);
    EXPECT_EQ(first.channels, 6);
    EXPECT_DOUBLE_EQ(*first.start, 2.0);
    const AudioTrack& second = info.audio.at(1);
    EXPECT_EQ(second.rate, 44100);
    // The probe writes the quotes inside the title as \" and they are unescaped here. The fuller
    // title also replaces the plain "Commentaire" from the identify run.
    EXPECT_EQ(second.title, "Commentaire \"en direct\"");
    EXPECT_FALSE(second.start);  // "N/A"
    // Stream 2 has disposition.default=1 and stream 1 has 0, so the second track is picked
    // although it isn't first in the list. The pointer refers into info.audio, so it is good only
    // while that vector stays unchanged.
    EXPECT_EQ(info.audioTrack(), &second);  // the default track when none is chosen
    EXPECT_EQ(info.audioTrack(0), &first);
    // An id no track has gives a null pointer, with no fallback to the default track.
    EXPECT_EQ(info.audioTrack(7), nullptr);

    // The identify run called this format "ssa"; the probe's codec name replaces it.
    EXPECT_EQ(info.subtitles.at(0).format, "ass");
    EXPECT_TRUE(info.subtitles.at(0).isStyled());
    EXPECT_TRUE(info.subtitles.at(1).isText());
    EXPECT_TRUE(info.subtitles.at(1).forced);
    EXPECT_EQ(info.subtitleTrack(1), &info.subtitles.at(1));
}

// There are no "[lavf] stream" lines here, so nothing states which stream a track belongs to until
// the probe is added.
TEST(SourceInfo, WithoutStreamNamesTracksAreMatchedInOrder)
{
    // mplayer's own AVI reader numbers sound tracks by their stream.
    SourceInfo info = parseIdentify("ID_VIDEO_ID=0\nID_AUDIO_ID=1\nID_AUDIO_ID=2\nID_DEMUXER=avi\n"
                                    "ID_VIDEO_WIDTH=320\nID_VIDEO_HEIGHT=240\nID_VIDEO_ASPECT=1.3333\n"
                                    "ID_AUDIO_NCH=0\nID_AUDIO_NCH=2\n");
    // These streams have no index line, so their number has to come from the key itself, as the 1
    // in "streams.stream.1.codec_type".
    addStreamProbe(info,
                   "streams.stream.0.codec_type=\"video\"\nstreams.stream.0.width=320\n"
                   "streams.stream.0.height=240\nstreams.stream.0.display_aspect_ratio=\"4:3\"\n"
                   "streams.stream.1.codec_type=\"audio\"\nstreams.stream.1.codec_name=\"mp2\"\n"
                   "streams.stream.1.channels=1\n"
                   "streams.stream.2.codec_type=\"audio\"\nstreams.stream.2.codec_name=\"pcm_s16le\"\n"
                   "streams.stream.2.channels=2\n"
                   "format.format_name=\"avi\"\nformat.duration=\"3.004082\"\n");
    ASSERT_EQ(info.audio.size(), 2u);
    // Ids start at 1 because the video holds number 0. The first sound track goes with the first
    // audio stream of the probe and the second with the next.
    EXPECT_EQ(info.audio[0].id, 1);
    EXPECT_EQ(info.audio[0].stream, 1);
    EXPECT_EQ(info.audio[1].id, 2);
    EXPECT_EQ(info.audio[1].stream, 2);
    EXPECT_EQ(info.audio[1].codec, "pcm_s16le");
    EXPECT_EQ(info.video.at(0).stream, 0);
    // A first line of ID_AUDIO_NCH=0 counts as an answer. Neither the later 2 nor the probe's
    // channels=1 for that stream replaces it.
    EXPECT_EQ(info.channelCount(), 0);  // the identify run's first line, as always
}

// Cover art in a sound file is listed by the probe as a video stream, here an mjpeg one. The
// attached_pic mark is what keeps it out of info.video.
TEST(SourceInfo, ACoverPictureIsNoVideoTrack)
{
    SourceInfo info = parseIdentify("ID_AUDIO_ID=0\nID_AUDIO_NCH=2\n");
    addStreamProbe(info, "streams.stream.0.codec_type=\"audio\"\nstreams.stream.0.channels=2\n"
                         "streams.stream.1.codec_type=\"video\"\nstreams.stream.1.codec_name=\"mjpeg\"\n"
                         "streams.stream.1.disposition.attached_pic=1\n");
    EXPECT_TRUE(info.video.empty());
    // The sound track is still matched to its stream although the other stream is dropped.
    EXPECT_EQ(info.audio.at(0).stream, 0);
}

// Only parseIdentify is called, so the tracks, their languages and the picture all have to come
// from ID_ lines.
TEST(SourceInfo, ADiscIsDescribedByThePlayerAlone)
{
    // A DVD title: no stream probe; the aspect comes from the decoded picture.
    SourceInfo info = parseIdentify("ID_VIDEO_ID=0\nID_AUDIO_ID=128\nID_AID_128_LANG=en\nID_AUDIO_ID=129\n"
                                    "ID_AID_129_LANG=fr\nID_SUBTITLE_ID=0\nID_SID_0_LANG=en\n"
                                    "ID_VIDEO_WIDTH=720\nID_VIDEO_HEIGHT=576\nID_VIDEO_ASPECT=0.0000\n"
                                    "ID_AUDIO_NCH=6\nID_VIDEO_ASPECT=1.7778\n");
    // Tracks are looked up by the player's id, not by position: 129 is the second entry of the
    // list.
    EXPECT_EQ(info.audioTrack(129)->language, "fr");
    EXPECT_EQ(info.subtitleTrack(0)->language, "en");
    EXPECT_EQ(info.audio[0].channels, 6);
    // The ratio is the last aspect line, not 720 / 576 = 1.25, which the stored size alone would
    // give.
    EXPECT_DOUBLE_EQ(*info.pictureRatio("dvd://1"), 1.7778);
    // Without a ratio or a size, the player's words give nothing to go on.
    EXPECT_FALSE(parseIdentify("ID_AUDIO_NCH=2\n").pictureRatio("a.avi"));
    // An aspect line that says zero, with no size to work one out from, is an error. With no
    // aspect line at all, as just above, the result is merely empty.
    EXPECT_THROW(parseIdentify("ID_VIDEO_ASPECT=0\n").pictureRatio("a.avi"), RuvixError);
}

// Feeds malformed lines to both parsers; they must be skipped without an exception and without
// leaving half-made tracks.
TEST(SourceInfo, OddLinesAreIgnored)
{
    // The lines hold a track id that is no number, a language line with an empty id, one with a
    // negative id, a stream line without a number, a stream line that names no -aid, a negative
    // length and a width too large for a 32-bit int.
    SourceInfo info = parseIdentify("ID_AUDIO_ID=x\nID_AID__LANG=en\nID_SID_-1_LANG=de\n[lavf] stream x: audio\n"
                                    "[lavf] stream 1: audio (aac)\nID_LENGTH=-3\nID_VIDEO_WIDTH=99999999999999\n");
    EXPECT_TRUE(info.audio.empty());
    EXPECT_TRUE(info.subtitles.empty());
    EXPECT_FALSE(info.length);
    // Covers a key with an empty stream number, one with a letter in its place, a line without
    // "=", and "N/A" for a number.
    addStreamProbe(info, "streams.stream.=1\nstreams.stream.x.codec_type=\"video\"\nnonsense\nformat.duration=\"N/A\"\n");
    EXPECT_FALSE(info.streamsProbed);  // no stream at all
}

}  // namespace
