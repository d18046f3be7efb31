/*
 * Adds the Save and Cancel strip to the MISC page, then sizes it.
 */
#include "gui/options/MediaOtherPanel.h"

MediaOtherPanel::MediaOtherPanel(wxWindow* parent, const Settings& settings, MediaSaveTarget& target)
    : OtherPanel(parent, settings, PageForm::PerMedia)
{
    addButtonStrip(target, kButtonsRow);
    finishLayout();
}
