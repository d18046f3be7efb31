#pragma once
// The settings of one source checked before any tool starts: a value that
// cannot give a valid DPG file is refused here, with the setting's name and
// what it may be, rather than after minutes of encoding.

#include "core/Settings.h"
#include "core/Source.h"

#include <string>

namespace Encoder {

// Throws RuvixError (naming the source's display name and the setting) for:
// dpg_version outside 0-4, an unknown audio_codec, video_pixel outside 0-3,
// video_width outside 1-256, a manual video_fps outside 1-24 (below 24 with
// the quality "doublepass"), a negative MP2
// bit rate, a version-4 thumbnail picture (other_thumbnail) or a subtitle file
// that cannot be read, and an output name longer than a file name may be.
void checkSettings(const Source& source, const Settings& settings);

}  // namespace Encoder
