/*
 * Lays out the DVD form and turns what it holds into a list entry. The constructor fills in the
 * caller's device and matches the chapter fields to the check box. OnOK checks the chapters, then
 * the device, and only then writes the device back and closes. The getters read the controls as
 * they stand, checked or not, so a caller should ask for the source after OK.
 */
#include "gui/AddDvdDialog.h"

#include "core/Source.h"
#include "gui/Dialogs.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/gbsizer.h>
#include <wx/sizer.h>
#include <wx/spinctrl.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

AddDvdDialog::AddDvdDialog(wxWindow* parent, std::string& deviceText)
    : wxDialog(parent, wxID_ANY, _("Add DVD")), accepted_(deviceText)
{
    auto* grid = new wxGridBagSizer(0, 0);
    grid->SetEmptyCellSize(wxSize(10, 10));
    const auto right = wxALIGN_RIGHT | wxALIGN_CENTER_VERTICAL;
    grid->Add(new wxStaticText(this, wxID_ANY, _("Device") + " "), wxGBPosition(1, 1), wxGBSpan(1, 2), right);
    device = new wxTextCtrl(this, wxID_ANY, Dialogs::fromPath(accepted_), wxDefaultPosition,
                            wxSize(160, -1));
    grid->Add(device, wxGBPosition(1, 4), wxGBSpan(1, 2), wxEXPAND | wxALIGN_CENTER_VERTICAL);
    grid->Add(new wxStaticText(this, wxID_ANY, _("Track") + " "), wxGBPosition(3, 1), wxGBSpan(1, 2), right);
    // The control itself holds the number between 1 and 99, so the getters do not check it.
    track = new wxSpinCtrl(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, wxSP_ARROW_KEYS, 1, 99, 1);
    grid->Add(track, wxGBPosition(3, 4), wxGBSpan(1, 2), wxALIGN_CENTER_VERTICAL);
    filterChapters = new wxCheckBox(this, wxID_ANY, _("Filter chapters"));
    grid->Add(filterChapters, wxGBPosition(5, 2), wxGBSpan(1, 4), wxALIGN_CENTER_VERTICAL);
    grid->Add(new wxStaticText(this, wxID_ANY, _("First")), wxGBPosition(6, 2), wxDefaultSpan,
              wxALIGN_CENTER_HORIZONTAL | wxTOP, 4);
    grid->Add(new wxStaticText(this, wxID_ANY, _("Last")), wxGBPosition(6, 4), wxDefaultSpan,
              wxALIGN_CENTER_HORIZONTAL | wxTOP, 4);
    firstChapter =
        new wxSpinCtrl(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, wxSP_ARROW_KEYS, 1, 99, 1);
    grid->Add(firstChapter, wxGBPosition(7, 1), wxGBSpan(1, 2), wxALIGN_RIGHT | wxRIGHT, 4);
    lastChapter =
        new wxSpinCtrl(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, wxSP_ARROW_KEYS, 1, 99, 10);
    grid->Add(lastChapter, wxGBPosition(7, 4), wxGBSpan(1, 2), wxALIGN_LEFT | wxLEFT, 4);
    auto* ok = new wxButton(this, wxID_OK, _("OK"));
    auto* cancel = new wxButton(this, wxID_CANCEL, _("Cancel"));
    grid->Add(ok, wxGBPosition(9, 2), wxDefaultSpan, wxALIGN_CENTER_HORIZONTAL);
    grid->Add(cancel, wxGBPosition(9, 4), wxDefaultSpan, wxALIGN_CENTER_HORIZONTAL);
    auto* outer = new wxBoxSizer(wxVERTICAL);
    outer->Add(grid, 1, wxALL | wxEXPAND, 10);
    SetSizer(outer);

    // Comes after the check box and both chapter fields exist, since it reads the one and sets the
    // others; the box starts clear, so the fields start disabled.
    switchChapters();
    ok->SetDefault();
    // Passed by address because OnOK also takes null, for a call without an event.
    ok->Bind(wxEVT_BUTTON, [this](wxCommandEvent& e) { OnOK(&e); });
    filterChapters->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent& e) { switchChapters(&e); });

    // Measured once the sizer is in place, so that the size covers the whole grid; as the minimum
    // it also stops the dialog from being shrunk below that.
    const wxSize best = GetBestSize();
    SetMinSize(best);
    SetClientSize(best);
}

std::string AddDvdDialog::getDevice() const
{
    return Source::trimDevice(Dialogs::toPath(device->GetValue()));
}

std::string AddDvdDialog::getTrack() const
{
    return std::to_string(track->GetValue());
}

std::string AddDvdDialog::getChapter() const
{
    if (!filterChapters->GetValue())
        return {};
    return std::to_string(firstChapter->GetValue()) + "-" + std::to_string(lastChapter->GetValue());
}

Source AddDvdDialog::getSource() const
{
    std::optional<std::pair<int, int>> chapters;
    // With the box clear the range stays unset, whatever numbers the disabled fields show.
    if (filterChapters->GetValue())
        chapters = std::make_pair(firstChapter->GetValue(), lastChapter->GetValue());
    return Source::dvd(track->GetValue(), chapters, getDevice());
}

void AddDvdDialog::switchChapters(wxCommandEvent* event)
{
    if (event)
        event->StopPropagation();
    Dialogs::guard(this, [this] {
        const bool on = filterChapters->GetValue();
        firstChapter->Enable(on);
        lastChapter->Enable(on);
    });
}

void AddDvdDialog::OnOK(wxCommandEvent* event)
{
    // The event ends here; the dialog's own OK handling would close it even when the entry is
    // refused.
    if (event)
        event->StopPropagation();
    Dialogs::guard(this, [this] {
        // Equal numbers pass and mean a single chapter, such as 3-3, while 5-4 is refused. With
        // the filter off the fields are not compared.
        if (filterChapters->GetValue() && firstChapter->GetValue() > lastChapter->GetValue()) {
            Dialogs::error(this, _("The last chapter cannot be lower than the first."));
            return;
        }
        const std::string text = getDevice();
        if (auto problem = Source::deviceProblem(text)) {
            Dialogs::error(this, Dialogs::fromUtf8(*problem));
            device->SetFocus();
            return;
        }
        // This writes into the caller's string, so it waits until both checks have passed; Cancel
        // or a refused entry leaves the string as it was.
        accepted_ = text;
        SetReturnCode(wxID_OK);
        EndDialog(wxID_OK);
    });
}
