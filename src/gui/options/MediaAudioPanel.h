#pragma once
// The AUDIO page of the per-media settings window: the same page as the
// main window's, with the Save and Cancel strip.

#include "gui/options/AudioPanel.h"

class MediaSaveTarget;

class MediaAudioPanel : public AudioPanel {
public:
    MediaAudioPanel(wxWindow* parent, const Settings& settings, MediaSaveTarget& target);
};
