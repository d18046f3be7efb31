#pragma once
// What the four option pages share: the grid without gaps, the Save/Cancel
// strip of the per-media form, and the frame of every handler (the event stops at the page, an error
// becomes a message box instead of leaving the event loop).

#include "gui/options/PageForm.h"

#include <wx/gbsizer.h>
#include <wx/panel.h>

#include <functional>
#include <map>
#include <set>
#include <vector>

class MediaSaveTarget;
class wxKeyEvent;
class wxStaticText;

class OptionPage : public wxPanel {
public:
    PageForm form() const { return form_; }

    // The control that Alt and the letter underlined in a label move to, or none.
    wxWindow* mnemonicTarget(wxChar letter) const;

    // Per-media form: the vertical position of the Save/Cancel strip within the
    // page, in pixels from the top (0 on the global form).
    int getPanelButtonsHeigh() const;
    // Per-media form: moves the strip down so that it stands at the given
    // height, the height of the lowest strip of the window's pages, so the
    // strips of all pages line up.
    void setPanelButtonsHeigh(int height);

protected:
    OptionPage(wxWindow* parent, PageForm form);

    // A right-aligned label in column 1 spanning 2 columns: the text and one blank.
    wxStaticText* addLabel(const wxString& text, int row, int column = 1, int columns = 2);
    // The unit of the value in (row, 3), beside it in column 4 ("kbit/s").
    wxStaticText* addUnit(const wxString& unit, int row);
    // Adds the Save/Cancel strip at (row, 1) spanning 4 columns.
    void addButtonStrip(MediaSaveTarget& target, int row);
    // The page's size: its best size plus 20 pixels each way. The first call
    // also gives every label, check box and button a mnemonic.
    void finishLayout();
    // The body of a handler: stops the event, runs body, shows any error.
    void handle(wxEvent* event, const std::function<void()>& body);

    wxGridBagSizer* grid_;

private:
    PageForm form_;
    wxPanel* strip_ = nullptr;
    int stripRow_ = 0;
    wxGBSizerItem* stripSpacer_ = nullptr;
    void assignMnemonics();
    void onCharHook(wxKeyEvent& event);
    std::vector<wxStaticText*> labels_;     // made by addLabel, in grid order
    std::map<wxChar, wxWindow*> mnemonics_;  // letter (lower case) -> control
    bool mnemonicsDone_ = false;
};
