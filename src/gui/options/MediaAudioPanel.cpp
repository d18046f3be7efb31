#include "gui/options/MediaAudioPanel.h"

MediaAudioPanel::MediaAudioPanel(wxWindow* parent, MediaSaveTarget& target) : AudioPanel(parent, PageForm::PerMedia)
{
    addButtonStrip(target, kButtonsRow);
    finishLayout();
}
