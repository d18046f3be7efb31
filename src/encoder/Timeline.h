#pragma once
// The source's own time line, on which its picture and its sound meet.
//
// A file is decoded by ffmpeg, which follows every picture's and every sound
// sample's time stamp: pictures of a variable or slow frame rate are shown for
// as long as their time stamps say, a picture turned by its container is shown
// upright, and a sound that starts later than the picture gets silence in
// front. Both streams of a DPG then count from the same moment: the first time
// stamp of the chosen picture or the chosen sound, whichever comes first.
// Discs (and files the stream probe could not read) keep mencoder's and
// mplayer's own decoders, which count each stream from its first frame.

#include "core/Settings.h"
#include "encoder/SourceInfo.h"

#include <optional>

namespace Encoder {

// The tracks the settings choose (video_autotrack/video_track,
// audio_autotrack/audio_track); none when the source has no such track.
const VideoTrack* chosenVideo(const SourceInfo& info, const Settings& settings);
const AudioTrack* chosenAudio(const SourceInfo& info, const Settings& settings);

// Whether the source's picture is decoded on its time line (see above).
bool decodesWithTimeStamps(const SourceInfo& info, const Settings& settings);
// Whether its chosen sound is too: the picture is, and the sound track is one
// the stream probe described.
bool soundWithTimeStamps(const SourceInfo& info, const Settings& settings);

// The moment both streams count from, on the source's time stamps (seconds):
// the start of the part to encode when one is set; none when the stream probe
// gave no start.
std::optional<double> timelineStart(const SourceInfo& info, const Settings& settings);
// The moment both streams end (seconds, on the same time stamps); none: each
// stream ends where the source's does.
std::optional<double> timelineEnd(const SourceInfo& info);
// The chosen sound's start after that moment (seconds, 0 or more): the
// silence it needs in front. 0 unless the sound is decoded on the time line.
double soundDelay(const SourceInfo& info, const Settings& settings);

}  // namespace Encoder
