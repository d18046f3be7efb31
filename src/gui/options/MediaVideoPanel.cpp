#include "gui/options/MediaVideoPanel.h"

MediaVideoPanel::MediaVideoPanel(wxWindow* parent, MediaSaveTarget& target) : VideoPanel(parent, PageForm::PerMedia)
{
    addButtonStrip(target, kButtonsRow);
    finishLayout();
}
