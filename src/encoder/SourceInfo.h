#pragma once
// What the tools tell about one media source, learnt once before it is
// encoded, previewed or described: its length and start, its picture (size,
// aspect, frame timing, rotation), its sound and subtitle tracks with their
// languages and formats. Every step reads this value instead of asking the
// tools again or reading their lines for itself.
//
// Two tools look at a file side by side: the player's identify run, whose
// numbers are the ones the settings use for tracks (-vid, -aid, -sid) and
// whose words the information dialog shows, and the stream probe, which knows
// per-track details, time stamps and rotation. A disc (DVD title, VCD track) is
// looked at by the player alone.

#include "core/Source.h"

#include <optional>
#include <string>
#include <vector>

namespace Encoder {

struct VideoTrack {
    int id = 0;        // the player's number (-vid)
    int stream = -1;   // the stream's index in the file for the stream tools; -1 when unknown
    std::string codec;
    int width = 0, height = 0;  // the stored picture
    double aspect = 0;          // display width over height; 0 when unknown
    double fps = 0;             // the nominal frame rate; 0 when unknown
    double averageFps = 0;      // frames over running time; differs from fps when the rate varies
    int rotation = 0;           // 0, 90, 180 or 270: a turn the picture needs to be shown upright
    std::optional<double> start;  // time stamp of the first picture, seconds
    // Pictures at the start whose packets carry no time stamp (a film cut to
    // start before 0, which its container could not store): the decoder
    // would number them from 0. They belong just before the first timed
    // picture, at `timedStart`, one frame apart; `start` is then the first's.
    int untimedFrames = 0;
    std::optional<double> timedStart;
    // Pictures the decoder times this many frames late: a container that
    // stores only decoding times (AVI) for a stream with B-frames, where each
    // picture gets the time of the packet that let it out.
    int lateFrames = 0;
    bool sideways() const { return rotation == 90 || rotation == 270; }
};

struct AudioTrack {
    int id = 0;       // the player's number (-aid)
    int stream = -1;  // as for VideoTrack
    std::string codec;
    int channels = 0;
    int rate = 0;  // samples per second
    std::string language;
    std::string title;
    bool isDefault = false;
    std::optional<double> start;  // time stamp of the first sample, seconds
};

struct SubtitleTrack {
    int id = 0;       // the player's number (-sid)
    int stream = -1;  // as for VideoTrack
    std::string format;  // "ass", "subrip", "dvd_subtitle", ...
    std::string language;
    std::string title;
    bool isDefault = false;
    bool forced = false;
    // Text that a renderer draws (as opposed to pictures laid over the video).
    bool isText() const;
    // Styled text (ASS/SSA) that carries its own fonts, colours and positions.
    bool isStyled() const;
};

struct SourceInfo {
    Source source;               // as the user gave it
    std::string identifyOutput;  // the player's identify run, whole
    std::string container;       // "matroska,webm", "mov,mp4,...", or the player's demuxer name
    std::optional<double> length;  // running time, seconds
    std::optional<double> start;   // the first time stamp of the container, seconds
    // The part of the source to encode, on its time stamps (seconds): both
    // streams start at `from` and end at `to`. None: from its start to its end.
    std::optional<double> from, to;
    std::vector<VideoTrack> video;
    std::vector<AudioTrack> audio;
    std::vector<SubtitleTrack> subtitles;
    // True when the stream probe added its facts (time stamps, rotation, the
    // tracks' stream indexes); false for a disc or when it could not read the source.
    bool streamsProbed = false;

    // The track the settings choose: the first one, or the one of that number;
    // none when the source has no such track.
    const VideoTrack* videoTrack(std::optional<int> id = std::nullopt) const;
    const AudioTrack* audioTrack(std::optional<int> id = std::nullopt) const;
    const SubtitleTrack* subtitleTrack(int id) const;

    // The channel count that decides the sound's channel options: the first
    // "ID_AUDIO_NCH=" line of the identify run; none when it names no sound.
    std::optional<long long> channelCount() const;
    // The ratio of the picture as it is shown (display aspect, turned when the
    // source is stored sideways); none when nothing names one. Throws
    // RuvixError (naming filename) for values that give no ratio.
    std::optional<double> pictureRatio(const std::string& filename) const;
};

// ---- Reading the tools' output (pure, for tests) ----

// The player's identify lines: tracks with their numbers and languages, the
// picture of the playing track, length, start and container.
SourceInfo parseIdentify(const std::string& output);
// Adds what the stream probe says (its "flat" output: lines such as
// streams.stream.0.codec_type="video", and the first packets' time stamps,
// packets.packet.0.pts_time="N/A") to the tracks the player listed, matching
// each stream to the player's number for it.
void addStreamProbe(SourceInfo& info, const std::string& output);

// The picture ratio named by an identify run: the last ID_VIDEO_ASPECT line,
// or for 0 the last width over the last height, rounded to 4 decimals. None
// when there is no aspect line. Throws RuvixError (naming filename) for a
// value that is not a number or a size that gives no ratio.
std::optional<double> probeAspectRatio(const std::string& output, const std::string& filename);
// The running time of the last line "ID_LENGTH=<seconds>"; none without such
// a line or for a length that is not above 0.
std::optional<double> probeLength(const std::string& output);
// The channel count of the first whole line "ID_AUDIO_NCH=<digits>"; none
// when there is no such line.
std::optional<long long> probeChannelCount(const std::string& output);
// Whether an identify run lists the sound track "ID_AUDIO_ID=<track>".
bool hasAudioTrack(const std::string& output, long long track);

// ---- Running the tools ----

// The player's identify command for the source as the encoder uses it: a
// disc's picture is decoded once (its aspect is known only then); a file's
// is not (the stream probe gives it).
std::vector<std::string> identifyArguments(const Source& source);
// The stream probe's command for a file.
std::vector<std::string> streamProbeArguments(const Source& file);

// Looks at the source with the tools (both at once for a file). A player that
// fails raises "ERROR ON MPLAYER" with its output; a stream probe that fails
// leaves streamsProbed false with a WARNING saying what is lost (not
// installed, it only leaves streamsProbed false).
SourceInfo probeSource(const Source& source);

// Refuses a file without a picture with a RuvixError whose first line says
// why: an empty file, a file no tool can read, a file with sound only (the
// player's output follows as the details). Discs are left to their tools.
void requirePicture(const SourceInfo& info);

}  // namespace Encoder
