#include "gui/MediaMainFrame.h"

#include "core/ConfigurationManager.h"
#include "core/Paths.h"
#include "core/Text.h"
#include "core/Translate.h"
#include "gui/Accessible.h"
#include "gui/Dialogs.h"
#include "gui/KeyboardFocus.h"
#include "gui/KeepAnswering.h"
#include "gui/MainFrame.h"
#include "gui/options/MediaAudioPanel.h"
#include "gui/options/MediaOtherPanel.h"
#include "gui/options/MediaSubtitlesPanel.h"
#include "gui/options/MediaVideoPanel.h"

#include <wx/iconbndl.h>
#include <wx/sizer.h>
#include <wx/toolbook.h>

#include <algorithm>
#include <filesystem>
#include <memory>

namespace {

enum Page { VIDEO = 0, AUDIO, SUBTITLES, MISC };
// Images of the book, in this order; the first (the Files page's) has no page here.
enum Image { FILES_IMAGE = 0, VIDEO_IMAGE, AUDIO_IMAGE, SUBTITLES_IMAGE, OTHER_IMAGE };

}  // namespace

namespace MediaMainFrame {

void show_settings(const Source& source, const Settings& shown, wxWindow* parent)
{
    // Built before anything else changes: an error here reaches the caller
    // with the main window as it was.
    struct Window {
        MediaMain* dialog = nullptr;
        ~Window()
        {
            if (dialog)
                dialog->Destroy();
        }
    } window;
    window.dialog = new MediaMain(source, shown, parent);
    MainWindowDisabled disabled(wxGetTopLevelParent(parent));
    window.dialog->ShowModal();
}

}  // namespace MediaMainFrame

MediaMain::MediaMain(const Source& source, const Settings& shown, wxWindow* parent)
    : file_(source.displayName()),
      source_(source),
      // A source with settings of its own shows them; any other starts from
      // what the main window shows now, saved or not.
      settings_(ConfigurationManager::hasMediaConfiguration(source) ? ConfigurationManager::settingsFor(source, shown)
                                                                     : shown)
{
    // No close box (Cancel and Escape close it) and no minimise box: a modal
    // window minimised would leave the program looking frozen.
    Create(parent, wxID_ANY, Dialogs::fromUtf8(file_), wxDefaultPosition, wxDefaultSize,
           wxSYSTEM_MENU | wxCAPTION | wxCLIP_CHILDREN);

    const std::string iconDir = Paths::getIconDir();
    wxIconBundle icons;
    for (int size : {64, 48, 32, 22, 16}) {
        wxBitmapBundle picture = MainFrame::loadIcon(iconDir, "ruvix", size);
        if (picture.IsOk())
            icons.AddIcon(picture.GetIcon(wxSize(size, size)));
    }
    if (!icons.IsEmpty())
        SetIcons(icons);

    notebook1_ = new wxToolbook(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxBK_TOP);
    notebook1_->SetName("notebook1");
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(notebook1_, 1, wxEXPAND);
    SetSizer(sizer);

    notebook1_->SetImages(MainFrame::pageImages(iconDir, {"files", "video", "audio", "subtitles", "other"}, MainFrame::kPageIcon));

    auto* video = new MediaVideoPanel(notebook1_, settings_, *this);
    notebook1_->AddPage(video, MainFrame::pageLabel("VIDEO"), false, VIDEO_IMAGE);
    auto* audio = new MediaAudioPanel(notebook1_, settings_, *this);
    notebook1_->AddPage(audio, MainFrame::pageLabel("AUDIO"), false, AUDIO_IMAGE);
    auto* subtitles = new MediaSubtitlesPanel(notebook1_, settings_, *this);
    notebook1_->AddPage(subtitles, MainFrame::pageLabel("SUBTITLES"), false, SUBTITLES_IMAGE);
    auto* other = new MediaOtherPanel(notebook1_, settings_, *this);
    notebook1_->AddPage(other, MainFrame::pageLabel("MISC"), false, OTHER_IMAGE);
    pages_ = {video, audio, subtitles, other};
    // The source's DPG version and quality adapt its other pages.
    other->adaptSiblings(*audio, *video);

    // The Save/Cancel strips of all pages at the height of the lowest one.
    const OptionPage* pages[] = {video, audio, subtitles, other};
    int height = 0;
    for (const OptionPage* page : pages)
        height = std::max(height, page->getPanelButtonsHeigh());
    for (OptionPage* page : {static_cast<OptionPage*>(video), static_cast<OptionPage*>(audio),
                             static_cast<OptionPage*>(subtitles), static_cast<OptionPage*>(other)})
        page->setPanelButtonsHeigh(height);

    const wxSize size = sizer->GetMinSize() + wxSize(20, 20);
    SetMinClientSize(size);
    SetClientSize(size);
    // The pages in their order, the first one first, as on the main window.
    notebook1_->ChangeSelection(VIDEO);
    // Screen readers: each field, spin button and choice is named after its label.
    Accessible::nameFromLabels(this);
    Accessible::nameTools(notebook1_->GetToolBar());
    SetEscapeId(wxID_CANCEL);
    KeyboardFocus::followPages(notebook1_);
    CentreOnParent();
    // The keyboard starts in the page shown, so Escape (and Tab) work at once.
    Bind(wxEVT_SHOW, [this](wxShowEvent& event) {
        event.Skip();
        if (event.IsShown())
            CallAfter([this] {
                if (wxWindow* page = notebook1_->GetCurrentPage())
                    page->SetFocus();
            });
    });
}

void MediaMain::saveAndCloseFrame(wxCommandEvent*)
{
    // A page that refuses its values shows its message; nothing is written
    // and the window stays open for a correction.
    const bool saved = Dialogs::guard(this, [this] {
        pages_.loadOptions(settings_, nullptr, true);
        ConfigurationManager::saveConfiguration(settings_, source_);
    });
    if (saved)
        close(wxID_OK);
}

void MediaMain::saveMediaSettings()
{
    saveAndCloseFrame();
}

void MediaMain::cancelMediaSettings()
{
    close(wxID_CANCEL);
}

void MediaMain::close(int code)
{
    if (IsModal()) {
        EndModal(code);
    } else {
        SetReturnCode(code);
        Hide();
    }
}
