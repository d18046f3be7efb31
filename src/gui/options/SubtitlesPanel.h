#pragma once
// The SUBTITLES page: where the subtitles come from, their font and the
// character set of subtitle text, in its global and its per-media form.

#include "core/Settings.h"
#include "gui/options/OptionPage.h"

class TreeCtrlComboPopup;
class ValueChoice;
class wxButton;
class wxComboCtrl;
class wxCommandEvent;
class wxSpinCtrl;
class wxTextCtrl;

class SubtitlesPanel : public OptionPage {
public:
    // The page shows the settings.
    SubtitlesPanel(wxWindow* parent, const Settings& settings, PageForm form = PageForm::Global);

    // Copies the controls into the settings; then, with check, throws
    // RuvixError when the chosen subtitles file cannot be read.
    void loadOptions(Settings& settings, bool check = true) const;

    // Handlers; without an event they only apply their rule.
    void changeSubsSource(wxCommandEvent* event = nullptr);
    void selectSubsFile(wxCommandEvent* event = nullptr);
    void selectSubsFont(wxCommandEvent* event = nullptr);

    // Fills the encoding tree from the output of `iconv -l`: the common
    // encodings first, then the names grouped by first character. The name
    // equal to current is highlighted.
    void fillEncodings(const std::string& iconvOutput, const std::string& current);

    ValueChoice* choice2;         // source
    wxSpinCtrl* spinCtrl1;        // track
    wxTextCtrl* textCtrl1;        // subtitles file
    wxButton* button1;            // its Examine
    wxTextCtrl* textCtrl2;        // font
    wxButton* button2;            // its Examine
    wxComboCtrl* choice1;         // encoding
    TreeCtrlComboPopup* treeCtrlCombo;
    bool iconvFound = false;

protected:
    static constexpr int kButtonsRow = 12;
};
