/*
 * Works out from the probed tracks and the settings which moment the streams count from. The
 * picture's test underlies the sound's, which in turn gates the start and the delay. Nothing is
 * stored, so calls agree only when given the same arguments.
 */
#include "encoder/Timeline.h"
#include "core/Tools.h"


#include <algorithm>

namespace Encoder {

const VideoTrack* chosenVideo(const SourceInfo& info, const Settings& s)
{
    return info.videoTrack(s.video_autotrack ? std::nullopt : std::optional<int>(s.video_track));
}

const AudioTrack* chosenAudio(const SourceInfo& info, const Settings& s)
{
    return info.audioTrack(s.audio_autotrack ? std::nullopt : std::optional<int>(s.audio_track));
}

bool decodesWithTimeStamps(const SourceInfo& info, const Settings& s)
{
    if (info.source.isDisc() || !info.streamsProbed || Tools::which("ffmpeg").empty())
        return false;
    const VideoTrack* video = chosenVideo(info, s);
    return video && video->stream >= 0;
}

bool soundWithTimeStamps(const SourceInfo& info, const Settings& s)
{
    const AudioTrack* audio = chosenAudio(info, s);
    return audio && audio->stream >= 0 && decodesWithTimeStamps(info, s);
}

std::optional<double> timelineStart(const SourceInfo& info, const Settings& s)
{
    if (info.from)
        return info.from;
    const VideoTrack* video = chosenVideo(info, s);
    const AudioTrack* audio = chosenAudio(info, s);
    std::optional<double> start = video ? video->start : std::nullopt;
    // A sound decoded without time stamps must not move the start. Picture at 1.5, sound at 1.0:
    // 1.0.
    if (audio && audio->start && soundWithTimeStamps(info, s))
        start = start ? std::min(*start, *audio->start) : audio->start;
    return start;
}

std::optional<double> timelineEnd(const SourceInfo& info)
{
    return info.to;
}

double soundDelay(const SourceInfo& info, const Settings& s)
{
    const AudioTrack* audio = chosenAudio(info, s);
    const std::optional<double> start = timelineStart(info, s);
    // The first test must stay first: it rules out a null audio.
    if (!soundWithTimeStamps(info, s) || !audio->start || !start)
        return 0;
    // A part starting at 60 with sound from 0.5 gives -59.5, hence 0.
    return std::max(0.0, *audio->start - *start);
}

}  // namespace Encoder
