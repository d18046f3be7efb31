// Pictures of every option page in both forms and of the Add DVD / Add VCD
// dialogs, in English and in French, for looking at.
#include "gui/AddDvdDialog.h"
#include "gui/AddVcdDialog.h"
#include "gui/GuiTest.h"
#include "gui/options/AudioPanel.h"
#include "gui/options/MediaAudioPanel.h"
#include "gui/options/MediaOtherPanel.h"
#include "gui/options/MediaSaveTarget.h"
#include "gui/options/MediaSubtitlesPanel.h"
#include "gui/options/MediaVideoPanel.h"
#include "gui/options/OtherPanel.h"
#include "gui/options/SubtitlesPanel.h"
#include "gui/options/VideoPanel.h"
#include "gui/widgets/CustomFontSelector.h"

#include <gtest/gtest.h>
#include <wx/frame.h>
#include <wx/notebook.h>
#include <wx/sizer.h>

#include <functional>

namespace {

// The per-media panels need a MediaSaveTarget to be built, but no picture presses their buttons,
// so both calls can do nothing.
struct NoTarget : MediaSaveTarget {
    void saveMediaSettings() override {}
    void cancelMediaSettings() override {}
};

// Every child window lies inside its parent's client area: nothing is cut off.
void expectNothingClipped(wxWindow* window)
{
    // A child's rectangle is given in its parent's client coordinates, so it can be compared
    // directly with this size.
    const wxSize area = window->GetClientSize();
    for (wxWindow* child : window->GetChildren()) {
        // Hidden children are not part of the picture, and a top-level child is placed on the
        // screen rather than inside this window.
        if (!child->IsShown() || child->IsTopLevel())
            continue;
        const wxRect r = child->GetRect();
        EXPECT_LE(r.GetRight(), area.x) << window->GetName() << " clips " << child->GetClassInfo()->GetClassName();
        EXPECT_LE(r.GetBottom(), area.y) << window->GetName() << " clips " << child->GetClassInfo()->GetClassName();
        // Each level is measured against its own parent, so a control cut off deep inside a nested
        // panel is found too.
        expectNothingClipped(child);
    }
}

// The page is made by a callback because the notebook has to be its parent, and the notebook
// exists only in here.
void shootPage(const std::string& name, const std::function<wxWindow*(wxWindow*)>& make)
{
    auto* frame = new wxFrame(nullptr, wxID_ANY, "Ruvix");
    auto* book = new wxNotebook(frame, wxID_ANY);
    wxWindow* page = make(book);
    book->AddPage(page, "PAGE");
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(book, 1, wxEXPAND);
    // Fitting gives the frame just the size its contents ask for, so a page that reports too small
    // a minimum shows up as clipped.
    frame->SetSizerAndFit(sizer);
    frame->Show();
    guitest::pump();
    expectNothingClipped(page);
    EXPECT_FALSE(guitest::screenshot(frame, name).empty());
    // Destroying a top-level window is deferred in wxWidgets; the pump after it lets the deletion
    // happen before the next window opens.
    frame->Destroy();
    guitest::pump();
}

// Takes over the dialog and destroys it. Show is used instead of ShowModal, which would block
// until somebody answered.
void shootDialog(const std::string& name, wxDialog* dialog)
{
    dialog->Show();
    guitest::pump();
    expectNothingClipped(dialog);
    EXPECT_FALSE(guitest::screenshot(dialog, name).empty());
    dialog->Destroy();
    guitest::pump();
}

}  // namespace

TEST(OptionPagesLook, EveryPageAndDialogInEnglishAndFrench)
{
    Settings current = Settings::defaults();
    // With version 4 the audio page offers its third codec and the thumbnail control is enabled,
    // so the pictures show both.
    current.dpg_version = 4;
    NoTarget target;
    for (const std::string lang : {"en", "fr"}) {
        // The language is set before the windows are built, so that their labels are created in
        // it.
        guitest::useLanguage(lang);
        shootPage("video-" + lang, [&](wxWindow* p) { return new VideoPanel(p, current); });
        shootPage("media-video-" + lang, [&](wxWindow* p) { return new MediaVideoPanel(p, current, target); });
        shootPage("audio-" + lang, [&](wxWindow* p) { return new AudioPanel(p, current); });
        shootPage("media-audio-" + lang, [&](wxWindow* p) { return new MediaAudioPanel(p, current, target); });
        shootPage("subtitles-" + lang, [&](wxWindow* p) { return new SubtitlesPanel(p, current); });
        shootPage("media-subtitles-" + lang, [&](wxWindow* p) { return new MediaSubtitlesPanel(p, current, target); });
        shootPage("misc-" + lang, [&](wxWindow* p) { return new OtherPanel(p, current); });
        shootPage("media-misc-" + lang, [&](wxWindow* p) { return new MediaOtherPanel(p, current, target); });
        shootDialog("add-dvd-" + lang, new AddDvdDialog(nullptr, current.dpg_dvddevice));
        shootDialog("add-vcd-" + lang, new AddVcdDialog(nullptr, current.dpg_vcddevice));
        shootDialog("font-" + lang, new CustomFontSelector(nullptr, "Select the subtitles font", "sans"));
    }
    // The language outlives this test, so English is put back for those that run later in the same
    // process.
    guitest::useLanguage("en");
}
