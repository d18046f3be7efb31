/*
 * Adds the Save and Cancel strip to the video page, then sizes it.
 */
#include "gui/options/MediaVideoPanel.h"

MediaVideoPanel::MediaVideoPanel(wxWindow* parent, const Settings& settings, MediaSaveTarget& target)
    : VideoPanel(parent, settings, PageForm::PerMedia)
{
    addButtonStrip(target, kButtonsRow);
    finishLayout();
}
