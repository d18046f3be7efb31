#pragma once
// The four option pages of one window (the main window's or the per-media
// window's), as the window that built them hands them to whatever works on
// them together: copying them into settings, their bit rates, and what a new
// DPG version or quality does to them.

#include "core/Settings.h"
#include "core/Source.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

class AudioPanel;
class OtherPanel;
class SubtitlesPanel;
class VideoPanel;
class wxWindow;

struct OptionPages {
    VideoPanel* video = nullptr;
    AudioPanel* audio = nullptr;
    SubtitlesPanel* subtitles = nullptr;
    OtherPanel* other = nullptr;

    // The pages copy their controls into the settings, in the order Video,
    // Audio, Subtitles, Other. With check, each checks its values (files: the
    // sources about to be encoded, or none) and the first refusal throws; the
    // settings keep what the pages before it copied. A page that is missing
    // leaves its settings as they are.
    void loadOptions(Settings& settings, const std::vector<Source>* files, bool check) const;

    // The video and sound bit rates (kbit/s) the pages show; none while
    // either has no choice or a page is missing.
    std::optional<std::pair<int, int>> bitRates() const;

    // A new DPG version or quality adapts the pages (see OptionAdaptations).
    void followDPGLevel(int version) const;
    void followQuality(const std::string& quality, wxWindow* parent) const;
};
