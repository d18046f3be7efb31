/*
 * Builds the page from the stored settings, keeps its fields in step with the chosen source and
 * copies them back in loadOptions. The source list drives the rest: its stored text decides in
 * changeSubsSource which fields accept input, and loadOptions writes the track or the file just
 * for the source that uses it. iconvFound is shared state, set in the constructor, that governs
 * the encoding field both when it is enabled and when it is saved.
 */
#include "gui/options/SubtitlesPanel.h"

#include "core/FileChecks.h"
#include "core/Log.h"
#include "core/TrackNumbers.h"
#include "core/IconvList.h"
#include "core/RuvixError.h"
#include "core/Translate.h"
#include "gui/Dialogs.h"
#include "gui/widgets/CustomFontSelector.h"
#include "gui/widgets/TreeCtrlComboPopup.h"
#include "gui/widgets/ValueChoice.h"

#include <wx/button.h>
#include <wx/combo.h>
#include <wx/spinctrl.h>
#include <wx/textctrl.h>

#include <filesystem>

SubtitlesPanel::SubtitlesPanel(wxWindow* parent, const Settings& settings, PageForm form) : OptionPage(parent, form)
{
    const auto flags = wxALIGN_CENTER_VERTICAL;
    addLabel(_("Subtitles Source"), 1);
    choice2 = new ValueChoice(this);
    grid_->Add(choice2, wxGBPosition(1, 3), wxGBSpan(1, 4), flags | wxEXPAND);

    addLabel(_("Subtitles Track"), 3);
    // The spinner works in displayed numbers: TrackNumbers::shown converts the limits 0 and 31 as
    // well as the stored track, and loadOptions turns the value back with TrackNumbers::stored.
    spinCtrl1 = new wxSpinCtrl(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                               wxSP_ARROW_KEYS, TrackNumbers::shown(0), TrackNumbers::shown(31),
                               TrackNumbers::shown(settings.subtitles_track));
    grid_->Add(spinCtrl1, wxGBPosition(3, 3), wxDefaultSpan, flags);

    addLabel(_("Subtitles File"), 5);
    textCtrl1 = new wxTextCtrl(this, wxID_ANY, Dialogs::fromPath(settings.subtitles_file));
    grid_->Add(textCtrl1, wxGBPosition(5, 3), wxGBSpan(1, 3), flags | wxEXPAND);
    button1 = new wxButton(this, wxID_ANY, _("Examine"));
    grid_->Add(button1, wxGBPosition(5, 6), wxDefaultSpan, flags | wxLEFT, 5);

    addLabel(_("Font"), 8);
    textCtrl2 = new wxTextCtrl(this, wxID_ANY, Dialogs::fromUtf8(settings.subtitles_font), wxDefaultPosition,
                               wxDefaultSize, wxTE_READONLY);
    grid_->Add(textCtrl2, wxGBPosition(8, 3), wxGBSpan(1, 3), flags | wxEXPAND);
    button2 = new wxButton(this, wxID_ANY, _("Examine"));
    grid_->Add(button2, wxGBPosition(8, 6), wxDefaultSpan, flags | wxLEFT, 5);

    addLabel(_("Encoding"), 10);
    choice1 = new wxComboCtrl(this, wxID_ANY, Dialogs::fromUtf8(settings.subtitles_encoding), wxDefaultPosition,
                              wxSize(280, -1), wxCB_READONLY);
    treeCtrlCombo = new TreeCtrlComboPopup();
    // Must come before SetPopupControl, which creates the tree inside the popup window.
    // fillEncodings adds its items to that tree, so it can run only after both calls.
    choice1->UseAltPopupWindow();
    choice1->SetPopupControl(treeCtrlCombo);  // the combo owns the popup
    grid_->Add(choice1, wxGBPosition(10, 3), wxGBSpan(1, 3), flags);

    choice2->append(_("Auto"), std::string("auto"));
    choice2->append(_("Get track from input video file"), std::string("sid"));
    choice2->append(_("Use subtitles file"), std::string("file"));
    choice2->append(_("Disable subtitles"), std::string("disable"));
    // Selection goes by stored text, so neither the order of the entries nor their translated
    // labels matter. A text outside the four leaves no selection, and changeSubsSource then
    // disables the fields below.
    choice2->selectValue(settings.subtitles_source.text());

    const std::string current = settings.subtitles_encoding;
    const auto listing = IconvList::listEncodings();
    iconvFound = listing.has_value();
    if (iconvFound) {
        fillEncodings(*listing, current);
    } else {
        choice1->SetValue(wxString());
        Log::debug("WARNING: iconv not found. Subtitles encoding option disabled.");
    }
    // Needs the source selected and iconvFound set, because it reads both. Selecting from code
    // raises no choice event, so the first state of the fields has to be applied by hand.
    changeSubsSource();

    button1->Bind(wxEVT_BUTTON, [this](wxCommandEvent& e) { selectSubsFile(&e); });
    button2->Bind(wxEVT_BUTTON, [this](wxCommandEvent& e) { selectSubsFont(&e); });
    choice2->Bind(wxEVT_CHOICE, [this](wxCommandEvent& e) { changeSubsSource(&e); });

    if (form == PageForm::Global)
        finishLayout();
}

void SubtitlesPanel::fillEncodings(const std::string& iconvOutput, const std::string& current)
{
    const auto groups = IconvList::groupEncodings(iconvOutput);
    for (const std::string& name : IconvList::commonEncodings(groups))
        treeCtrlCombo->AddItem(Dialogs::fromUtf8(name));
    for (const IconvList::Group& group : groups) {
        const wxTreeItemId heading = treeCtrlCombo->AddItem(Dialogs::fromUtf8(group.heading));
        for (const std::string& name : group.names) {
            const wxTreeItemId item = treeCtrlCombo->AddItem(Dialogs::fromUtf8(name), heading);
            // Highlights the entry inside its group, not the copy among the common names. This
            // does not set the popup's value, so the combo field keeps the text given at
            // construction until a leaf is chosen.
            if (name == current)
                treeCtrlCombo->tree->SelectItem(item);
        }
    }
}

void SubtitlesPanel::changeSubsSource(wxCommandEvent* event)
{
    handle(event, [this] {
        const std::string source = choice2->selectedText().value_or("");
        // No selection reads as an empty source and disables everything here. With "auto" the
        // track and file fields are off while font and encoding stay usable; "disable" turns those
        // off too.
        const bool known = !source.empty();
        const bool off = source == "disable";
        spinCtrl1->Enable(source == "sid");
        textCtrl1->Enable(source == "file");
        button1->Enable(source == "file");
        textCtrl2->Enable(known && !off);
        button2->Enable(known && !off);
        choice1->Enable(known && !off && iconvFound);
    });
}

void SubtitlesPanel::selectSubsFile(wxCommandEvent* event)
{
    handle(event, [this] {
        const std::string path = Dialogs::toPath(textCtrl1->GetValue());
        // The dialog starts in the folder of the current file: "/media/a.srt" gives "/media", an
        // empty field gives an empty folder. Without a chosen file the field keeps its text.
        const std::string folder = path.empty() ? std::string() : std::filesystem::path(path).parent_path().string();
        if (auto chosen = Dialogs::chooseFile(this, _("Select a subtitles file"), folder, Dialogs::FileFilter::Subtitles))
            textCtrl1->SetValue(Dialogs::fromPath(*chosen));
    });
}

void SubtitlesPanel::selectSubsFont(wxCommandEvent* event)
{
    handle(event, [this] {
        CustomFontSelector selector(this, _("Select the subtitles font"), textCtrl2->GetValue());
        if (selector.ShowModal() == wxID_OK)
            textCtrl2->SetValue(selector.GetData());
    });
}

void SubtitlesPanel::loadOptions(Settings& settings, bool check) const
{
    // With no source selected (a stored source outside the four) the source keeps its setting.
    if (auto source = choice2->selectedText())
        settings.subtitles_source = Choice<SubtitleSource>(*source);
    // Tests the source just written above, or the earlier one if nothing is selected. With "auto"
    // chosen, for example, the track and the file keep their previous settings.
    if (settings.subtitles_source == SubtitleSource::Sid)
        settings.subtitles_track = TrackNumbers::stored(spinCtrl1->GetValue());
    if (settings.subtitles_source == SubtitleSource::File)
        settings.subtitles_file = Dialogs::toPath(textCtrl1->GetValue());
    settings.subtitles_font = textCtrl2->GetValue().utf8_string();
    // Without iconv the field was blanked, so an empty encoding replaces whatever was stored.
    settings.subtitles_encoding = iconvFound ? choice1->GetValue().utf8_string() : std::string();
    // Runs last, so the settings have already been changed when it throws. A caller that needs the
    // old values after a failure must pass a copy.
    if (check && settings.subtitles_source == SubtitleSource::File && !FileChecks::isReadableRegularFile(settings.subtitles_file))
        throw RuvixError(tr("The subtitles file cannot be read."));
}
