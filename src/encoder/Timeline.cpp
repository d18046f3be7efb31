#include "encoder/Timeline.h"

#include "core/Globals.h"

#include <algorithm>

namespace Encoder {

const VideoTrack* chosenVideo(const SourceInfo& info)
{
    return info.videoTrack(Globals::video_autotrack ? std::nullopt : std::optional<int>(Globals::video_track));
}

const AudioTrack* chosenAudio(const SourceInfo& info)
{
    return info.audioTrack(Globals::audio_autotrack ? std::nullopt : std::optional<int>(Globals::audio_track));
}

bool decodesWithTimeStamps(const SourceInfo& info)
{
    if (info.source.isDisc() || !info.streamsProbed || Globals::which("ffmpeg").empty())
        return false;
    const VideoTrack* video = chosenVideo(info);
    return video && video->stream >= 0;
}

bool soundWithTimeStamps(const SourceInfo& info)
{
    const AudioTrack* audio = chosenAudio(info);
    return audio && audio->stream >= 0 && decodesWithTimeStamps(info);
}

std::optional<double> timelineStart(const SourceInfo& info)
{
    if (info.from)
        return info.from;
    const VideoTrack* video = chosenVideo(info);
    const AudioTrack* audio = chosenAudio(info);
    std::optional<double> start = video ? video->start : std::nullopt;
    if (audio && audio->start && soundWithTimeStamps(info))
        start = start ? std::min(*start, *audio->start) : audio->start;
    return start;
}

std::optional<double> timelineEnd(const SourceInfo& info)
{
    return info.to;
}

double soundDelay(const SourceInfo& info)
{
    const AudioTrack* audio = chosenAudio(info);
    const std::optional<double> start = timelineStart(info);
    if (!soundWithTimeStamps(info) || !audio->start || !start)
        return 0;
    return std::max(0.0, *audio->start - *start);
}

}  // namespace Encoder
