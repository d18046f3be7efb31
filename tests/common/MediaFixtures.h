#pragma once
// Small media files made at test time by the real tools: clips by ffmpeg,
// DPG files of any version and sound codec by Ruvix's own encoder.

#include "core/Settings.h"

#include <string>

namespace fixtures {

// A 320x240 clip with stereo sound (MPEG-4 and MP2 in Matroska) of that many
// seconds, at folder/name; made once, reused when it exists.
std::string clip(const std::string& folder, const std::string& name, int seconds = 2);

// A 3-second 160x120 Matroska clip with two sound tracks (MP2 stereo 48000 Hz
// in English, Vorbis mono 44100 Hz in French titled "Commentary") and an SRT
// subtitle track in Spanish, at folder/"two languages.mkv"; made once.
std::string twoLanguageClip(const std::string& folder);

// A DPG file encoded from a clip by the real tools, at folder/name.
// codec: "mp2", "vorbis" or "libgsm". The settings and the user configuration
// file is gone afterwards.
std::string dpg(const std::string& folder, const std::string& name, int version, const std::string& codec,
                int seconds = 2);

// Every setting at its default but the temporary folder: the test process's own.
Settings testSettings();

// The user configuration file gone and the shared parser new; returns testSettings().
Settings resetSettings();

}  // namespace fixtures
