#pragma once
// The VIDEO page of the per-media settings window: the same page as the
// main window's, with the Save and Cancel strip.

#include "gui/options/VideoPanel.h"

class MediaSaveTarget;

class MediaVideoPanel : public VideoPanel {
public:
    MediaVideoPanel(wxWindow* parent, const Settings& settings, MediaSaveTarget& target);
};
