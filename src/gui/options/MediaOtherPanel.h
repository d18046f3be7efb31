#pragma once
// The MISC page of the per-media settings window: the same page as the
// main window's with the DPG version and quality of the source, and the
// Save and Cancel strip.

#include "gui/options/OtherPanel.h"

class MediaSaveTarget;

class MediaOtherPanel : public OtherPanel {
public:
    MediaOtherPanel(wxWindow* parent, const Settings& settings, MediaSaveTarget& target);
};
