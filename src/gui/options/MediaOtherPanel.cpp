#include "gui/options/MediaOtherPanel.h"

MediaOtherPanel::MediaOtherPanel(wxWindow* parent, MediaSaveTarget& target) : OtherPanel(parent, PageForm::PerMedia)
{
    addButtonStrip(target, kButtonsRow);
    finishLayout();
}
