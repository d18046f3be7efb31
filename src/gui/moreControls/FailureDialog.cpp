/*
 * Shows an error as a short summary, with longer details in a pane that can be folded away. The
 * constructor builds everything and creates the pane only when there are details, so details_ also
 * tells message() which text to return.
 */
#include "gui/moreControls/FailureDialog.h"

#include "gui/moreControls/OutputTextDialog.h"

#include <wx/artprov.h>
#include <wx/button.h>
#include <wx/collpane.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

FailureDialog::FailureDialog(wxWindow* parent, const wxString& summary, const wxString& details,
                             const wxString& title)
    : wxDialog(parent, wxID_ANY, title, wxDefaultPosition, wxDefaultSize, wxCAPTION | wxRESIZE_BORDER),
      summaryText_(summary)
{
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    auto* top = new wxBoxSizer(wxHORIZONTAL);
    top->Add(new wxStaticBitmap(this, wxID_ANY, wxArtProvider::GetBitmapBundle(wxART_ERROR, wxART_MESSAGE_BOX)), 0,
             wxALL, 10);
    summary_ = new wxStaticText(this, wxID_ANY, summary);
    summary_->SetName("failureSummary");
    summary_->Wrap(560);
    top->Add(summary_, 1, wxALL | wxALIGN_CENTER_VERTICAL, 10);
    sizer->Add(top, 0, wxEXPAND);

    if (!details.empty()) {
        // With wxCP_NO_TLW_RESIZE the pane leaves the dialog's size alone; the handler below
        // adjusts it instead.
        pane_ = new wxCollapsiblePane(this, wxID_ANY, _("Details"), wxDefaultPosition, wxDefaultSize,
                                      wxCP_DEFAULT_STYLE | wxCP_NO_TLW_RESIZE);
        wxWindow* inside = pane_->GetPane();
        auto* paneSizer = new wxBoxSizer(wxVERTICAL);
        details_ = new wxTextCtrl(inside, wxID_ANY, wxEmptyString, wxDefaultPosition, wxSize(640, 280),
                                  wxTE_MULTILINE | wxTE_READONLY | wxHSCROLL);
        details_->SetName("failureDetails");
        // The box holds the shortened text, and message() returns that, not the full details.
        details_->AppendText(OutputTextDialog::shortened(details));
        details_->SetInsertionPoint(0);
        details_->ShowPosition(0);
        paneSizer->Add(details_, 1, wxEXPAND);
        inside->SetSizer(paneSizer);
        sizer->Add(pane_, 1, wxEXPAND | wxLEFT | wxRIGHT, 10);
        pane_->Bind(wxEVT_COLLAPSIBLEPANE_CHANGED, [this](wxCollapsiblePaneEvent&) {
            // The dialog grows to show the details and shrinks back.
            Layout();
            // Renews the minimum size for the pane's present state; the one from the open pane
            // would keep the dialog from shrinking.
            GetSizer()->SetSizeHints(this);
            Fit();
        });
    }

    auto* close = new wxButton(this, wxID_CLOSE);
    close->SetDefault();
    close->SetFocus();
    sizer->Add(close, 0, wxALIGN_RIGHT | wxALL, 10);
    SetEscapeId(wxID_CLOSE);
    close->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { EndModal(wxID_OK); });
    SetSizerAndFit(sizer);
    CentreOnParent();
}

wxString FailureDialog::summary() const
{
    // The string as it was passed in, since Wrap() puts line breaks into the label.
    return summaryText_;
}

wxString FailureDialog::message() const
{
    return details_ ? details_->GetValue() : summary();
}
