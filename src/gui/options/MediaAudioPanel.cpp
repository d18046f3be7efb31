/*
 * Adds the Save and Cancel strip to the audio page, then sizes it.
 */
#include "gui/options/MediaAudioPanel.h"

MediaAudioPanel::MediaAudioPanel(wxWindow* parent, const Settings& settings, MediaSaveTarget& target)
    : AudioPanel(parent, settings, PageForm::PerMedia)
{
    addButtonStrip(target, kButtonsRow);
    finishLayout();
}
