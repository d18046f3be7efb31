#pragma once
// The SUBTITLES page of the per-media settings window: the same page as the
// main window's, with the Save and Cancel strip.

#include "gui/options/SubtitlesPanel.h"

class MediaSaveTarget;

class MediaSubtitlesPanel : public SubtitlesPanel {
public:
    MediaSubtitlesPanel(wxWindow* parent, const Settings& settings, MediaSaveTarget& target);
};
