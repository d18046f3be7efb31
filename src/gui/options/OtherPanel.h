#pragma once
// The MISC page: output and temporary folders, the thumbnail picture and the
// preview length. The global form carries the reset command; the per-media
// form the DPG version and quality of its source.

#include "core/Settings.h"
#include "core/Source.h"
#include "gui/options/OptionPage.h"

#include <functional>
#include <string>
#include <vector>

class AudioPanel;
class ValueChoice;
class VideoPanel;
class wxButton;
class wxCommandEvent;
class wxSpinCtrl;
class wxTextCtrl;

class OtherPanel : public OptionPage {
public:
    // The page shows the settings.
    OtherPanel(wxWindow* parent, const Settings& settings, PageForm form = PageForm::Global);

    // Copies the controls into the settings and then, with check, checks them;
    // throws RuvixError with the message of the first failed check. files:
    // the sources about to be encoded (their folders are checked when no
    // output folder is set), or nothing for a preview or a per-media save.
    void loadOptions(Settings& settings, const std::vector<Source>* files = nullptr, bool check = true) const;

    // Per-media form: the pages that its DPG version and quality adapt.
    // Without them a new version only switches the thumbnail controls.
    void adaptSiblings(AudioPanel& audio, VideoPanel& video);
    // Global form: what follows the reset command once the configuration
    // files are deleted (the main window closes for a restart).
    std::function<void()> afterReset;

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

private:
    AudioPanel* audio_ = nullptr;
    VideoPanel* video_ = nullptr;
};
