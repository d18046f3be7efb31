#include "gui/options/MediaSubtitlesPanel.h"

MediaSubtitlesPanel::MediaSubtitlesPanel(wxWindow* parent, MediaSaveTarget& target) : SubtitlesPanel(parent, PageForm::PerMedia)
{
    addButtonStrip(target, kButtonsRow);
    finishLayout();
}
