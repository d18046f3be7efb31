/*
 * Adds the Save and Cancel strip to the subtitles page, and then sizes it.
 */
#include "gui/options/MediaSubtitlesPanel.h"

MediaSubtitlesPanel::MediaSubtitlesPanel(wxWindow* parent, const Settings& settings, MediaSaveTarget& target)
    : SubtitlesPanel(parent, settings, PageForm::PerMedia)
{
    addButtonStrip(target, kButtonsRow);
    finishLayout();
}
