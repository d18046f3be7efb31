/*
 * Lays out the VCD form and builds a list entry from its device and track. The device field starts
 * with the caller's text; OnOK checks the edited text and either reports the problem and stays
 * open, or stores the text and closes. getSource reads the controls directly, so it gives the
 * accepted entry once OK has closed the dialog.
 */
#include "gui/AddVcdDialog.h"

#include "core/Source.h"
#include "gui/Dialogs.h"

#include <wx/button.h>
#include <wx/gbsizer.h>
#include <wx/sizer.h>
#include <wx/spinctrl.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

AddVcdDialog::AddVcdDialog(wxWindow* parent, std::string& deviceText)
    : wxDialog(parent, wxID_ANY, _("Add VCD")), accepted_(deviceText)
{
    auto* grid = new wxGridBagSizer(0, 0);
    grid->SetEmptyCellSize(wxSize(10, 10));
    const auto right = wxALIGN_RIGHT | wxALIGN_CENTER_VERTICAL;
    grid->Add(new wxStaticText(this, wxID_ANY, _("Device") + " "), wxGBPosition(1, 1), wxGBSpan(1, 2), right);
    device = new wxTextCtrl(this, wxID_ANY, Dialogs::fromPath(accepted_), wxDefaultPosition,
                            wxSize(160, -1));
    grid->Add(device, wxGBPosition(1, 4), wxGBSpan(1, 2), wxEXPAND | wxALIGN_CENTER_VERTICAL);
    grid->Add(new wxStaticText(this, wxID_ANY, _("Track") + " "), wxGBPosition(3, 1), wxGBSpan(1, 2), right);
    // Starts at 2 because track 1 has no video, as the note under the field says; 1 can still be
    // chosen.
    track = new wxSpinCtrl(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, wxSP_ARROW_KEYS, 1, 99, 2);
    grid->Add(track, wxGBPosition(3, 4), wxGBSpan(1, 2), wxALIGN_CENTER_VERTICAL);
    grid->Add(new wxStaticText(this, wxID_ANY, _("Track 1 does not contain video")), wxGBPosition(4, 0),
              wxGBSpan(1, 8), wxALIGN_CENTER_HORIZONTAL | wxTOP | wxLEFT | wxRIGHT, 6);
    auto* ok = new wxButton(this, wxID_OK, _("OK"));
    auto* cancel = new wxButton(this, wxID_CANCEL, _("Cancel"));
    grid->Add(ok, wxGBPosition(6, 2), wxDefaultSpan, wxALIGN_CENTER_HORIZONTAL);
    grid->Add(cancel, wxGBPosition(6, 4), wxDefaultSpan, wxALIGN_CENTER_HORIZONTAL);
    auto* outer = new wxBoxSizer(wxVERTICAL);
    outer->Add(grid, 1, wxALL | wxEXPAND, 10);
    SetSizer(outer);

    ok->SetDefault();
    ok->Bind(wxEVT_BUTTON, [this](wxCommandEvent& e) { OnOK(&e); });

    const wxSize best = GetBestSize();
    SetMinSize(best);
    SetClientSize(best);
}

std::string AddVcdDialog::getDevice() const
{
    return Source::trimDevice(Dialogs::toPath(device->GetValue()));
}

std::string AddVcdDialog::getTrack() const
{
    return std::to_string(track->GetValue());
}

Source AddVcdDialog::getSource() const
{
    return Source::vcd(track->GetValue(), getDevice());
}

void AddVcdDialog::OnOK(wxCommandEvent* event)
{
    // Stops here, so that the dialog's own OK handling cannot close it with a refused device.
    if (event)
        event->StopPropagation();
    Dialogs::guard(this, [this] {
        // Read once, so the text that is checked is the text that is stored.
        const std::string text = getDevice();
        if (auto problem = Source::deviceProblem(text)) {
            Dialogs::error(this, Dialogs::fromUtf8(*problem));
            device->SetFocus();
            return;
        }
        // Writes through the reference into the caller's string; no earlier step touches it, so
        // Cancel leaves it unchanged.
        accepted_ = text;
        SetReturnCode(wxID_OK);
        EndDialog(wxID_OK);
    });
}
