#include "gui/moreControls/DpgInfoDialog.h"

#include "core/FileChecks.h"
#include "dpg/DpgHeader.h"
#include "dpg/DpgThumbnail.h"
#include "gui/Dialogs.h"
#include "gui/moreControls/OutputTextDialog.h"

#include <wx/bitmap.h>
#include <wx/button.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/textctrl.h>

DpgInfoDialog::DpgInfoDialog(wxWindow* parent, const std::string& path, const wxString& text, const wxString& title)
    : wxDialog(parent, wxID_ANY, title, wxPoint(271, 143), wxSize(683, 445), wxCAPTION | wxRESIZE_BORDER),
      path_(path)
{
    const DpgHeader header(path);
    const bool canHoldThumbnail = header.version.value_or(0) > 3;

    auto* panel = new wxPanel(this);
    auto* sizer = new wxBoxSizer(wxVERTICAL);

    auto* upper = new wxPanel(panel);
    auto* upperSizer = new wxBoxSizer(wxHORIZONTAL);
    headerText_ = new wxTextCtrl(upper, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                                 wxTE_MULTILINE | wxTE_READONLY);
    wxBitmap empty(DpgThumbnail::kWidth, DpgThumbnail::kHeight);
    thumbnail_ = new wxStaticBitmap(upper, wxID_ANY, empty, wxDefaultPosition,
                                    wxSize(DpgThumbnail::kWidth, DpgThumbnail::kHeight));
    upperSizer->Add(headerText_, 1, wxEXPAND);
    upperSizer->Add(thumbnail_, 1, wxEXPAND);
    upper->SetSizer(upperSizer);

    outputText_ = new wxTextCtrl(panel, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                                 wxTE_MULTILINE | wxTE_READONLY);

    auto* buttons = new wxPanel(panel);
    auto* buttonSizer = new wxBoxSizer(wxHORIZONTAL);
    auto* close = new wxButton(buttons, wxID_CLOSE, _("Close"));
    selectThumbnail_ = new wxButton(buttons, wxID_OPEN, _("Select Thumbnail"));
    buttonSizer->Add(close, 0, wxALL, 4);
    buttonSizer->Add(selectThumbnail_, 0, wxALL, 4);
    buttons->SetSizer(buttonSizer);

    sizer->Add(upper, 1, wxEXPAND);
    sizer->Add(outputText_, 1, wxEXPAND);
    sizer->Add(buttons, 0, wxALIGN_RIGHT);
    panel->SetSizer(sizer);
    SetClientSize(683, 445);
    SetEscapeId(wxID_CLOSE);
    close->SetDefault();
    close->SetFocus();

    if (canHoldThumbnail)
        showThumbnail(DpgThumbnail(path).getImage());

    headerText_->AppendText(Dialogs::fromUtf8(header.toString()));
    headerText_->SetInsertionPoint(0);
    headerText_->ShowPosition(0);
    outputText_->AppendText(OutputTextDialog::shortened(text));
    outputText_->SetInsertionPoint(0);
    outputText_->ShowPosition(0);

    close->Bind(wxEVT_BUTTON, &DpgInfoDialog::OnClose, this);
    if (canHoldThumbnail)
        selectThumbnail_->Bind(wxEVT_BUTTON, &DpgInfoDialog::OnReplaceThumb, this);
    else
        selectThumbnail_->Disable();
}

void DpgInfoDialog::showThumbnail(const wxImage& image)
{
    // As the file holds it: the bars around a picture of another shape are black.
    wxImage shown = image.Copy();
    if (shown.HasAlpha())
        shown.ClearAlpha();
    thumbnail_->SetBitmap(wxBitmap(shown));
    thumbnail_->Refresh();
}

void DpgInfoDialog::OnClose(wxCommandEvent&)
{
    EndModal(wxID_OK);
}

void DpgInfoDialog::OnReplaceThumb(wxCommandEvent&)
{
    const std::optional<std::string> chosen =
        Dialogs::chooseFile(this, _("Select a thumbnail file"), FileChecks::containingFolder(path_),
                            Dialogs::FileFilter::Pictures);
    if (!chosen)
        return;
    // A failure is shown and the dialog stays open for another try.
    Dialogs::guard(this, [&] {
        const DpgThumbnail thumb(*chosen);
        thumb.inject(path_);
        showThumbnail(thumb.getImage());
    });
}
