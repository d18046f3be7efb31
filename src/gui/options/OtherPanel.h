#pragma once
// The MISC page: output and temporary folders, the thumbnail picture and the
// preview length. The global form carries the reset command; the per-media
// form the DPG version and quality of its source.

#include "core/Source.h"
#include "gui/options/OptionPage.h"

#include <string>
#include <vector>

class ValueChoice;
class wxButton;
class wxCommandEvent;
class wxSpinCtrl;
class wxTextCtrl;

class OtherPanel : public OptionPage {
public:
    explicit OtherPanel(wxWindow* parent, PageForm form = PageForm::Global);

    // Copies the controls into the settings and then, with check, checks them;
    // throws RuvixError with the message of the first failed check. files:
    // the sources about to be encoded (their folders are checked when no
    // output folder is set), or nothing for a preview or a per-media save.
    void loadOptions(const std::vector<Source>* files = nullptr, bool check = true);

    // The thumbnail field and its button (DPG version 4 only).
    void enableThumbnail(bool enable);

    // Handlers; without an event they only apply their rule.
    void selectOuputDir(wxCommandEvent* event = nullptr);
    void selectTemporaryDir(wxCommandEvent* event = nullptr);
    void selectThumbnail(wxCommandEvent* event = nullptr);
    void resetConfiguration(wxCommandEvent* event = nullptr);  // global form
    void changeDPGLevel(wxCommandEvent* event = nullptr);      // per-media form
    void changeQuality(wxCommandEvent* event = nullptr);       // per-media form

    wxTextCtrl* outputFolder;
    wxButton* outputButton;
    wxTextCtrl* temporaryFolder;
    wxButton* temporaryButton;
    wxTextCtrl* thumbnail;
    wxButton* thumbnailButton;
    wxSpinCtrl* previewSize;
    wxButton* resetButton = nullptr;     // global form
    ValueChoice* versionChoice = nullptr;  // per-media form
    ValueChoice* qualityChoice = nullptr;  // per-media form

protected:
    static constexpr int kButtonsRow = 13;
};
