#pragma once
// What a change of the DPG version or the quality does to the sibling option
// pages. The Files page applies it to the global pages, the per-media MISC
// page to the per-media pages.

#include <string>

class AudioPanel;
class OtherPanel;
class VideoPanel;
class wxWindow;

namespace OptionAdaptations {

// Thumbnail controls for version 4 only; OGG offered from version 3 on (MP2
// replaces it below); the bit rates follow the codec; "Force Mono Channel"
// disabled for version 0 only.
void changeDPGLevel(int version, AudioPanel& audio, OtherPanel& other);

// "doublepass" needs at least 24 frames per second: a lower fixed rate is
// raised, with a logged and shown warning. Other qualities allow 1 again and
// bring an automatic rate back to 15.
void changeQuality(const std::string& quality, VideoPanel& video, wxWindow* parent);

}  // namespace OptionAdaptations
