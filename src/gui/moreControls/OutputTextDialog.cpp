/*
 * Shows a text in a read-only, scrollable box with a Close button, which Escape also triggers. The
 * constructor cuts the text with shortened before filling the box. That function is static and
 * keeps no state, so other windows can use it too. OnClose calls EndModal, so the dialog has to be
 * shown with ShowModal.
 */
#include "gui/moreControls/OutputTextDialog.h"

#include <wx/button.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/textctrl.h>

namespace {

constexpr std::size_t kHead = 4 * 1024;   // characters kept from the start
constexpr std::size_t kTail = 64 * 1024;  // characters kept from the end

}  // namespace

OutputTextDialog::OutputTextDialog(wxWindow* parent, const wxString& text, const wxString& title)
    : wxDialog(parent, wxID_ANY, title, wxPoint(271, 143), wxSize(683, 445), wxCAPTION | wxRESIZE_BORDER)
{
    auto* panel = new wxPanel(this);
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    text_ = new wxTextCtrl(panel, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                           wxTE_MULTILINE | wxTE_READONLY);
    auto* close = new wxButton(panel, wxID_CLOSE);
    sizer->Add(text_, 1, wxEXPAND);
    sizer->Add(close, 0, wxALIGN_CENTER_HORIZONTAL);
    panel->SetSizer(sizer);
    SetClientSize(683, 445);
    SetEscapeId(wxID_CLOSE);
    close->SetDefault();
    close->Bind(wxEVT_BUTTON, &OutputTextDialog::OnClose, this);

    // Appending moves the caret to the end; the next two lines bring the start back into view.
    text_->AppendText(shortened(text));
    text_->SetInsertionPoint(0);
    text_->ShowPosition(0);
}

void OutputTextDialog::OnClose(wxCommandEvent&)
{
    EndModal(wxID_OK);
}

wxString OutputTextDialog::shortened(const wxString& text)
{
    if (text.length() <= kHead + kTail)
        return text;
    // The subtraction cannot wrap below zero because of the check above. For 100000 characters,
    // 4096 and 65536 are kept and the line reports 30368 left out.
    const std::size_t left = text.length() - kHead - kTail;
    return text.Left(kHead) + wxString::Format(_("\n[... %zu characters left out ...]\n"), left) +
           text.Right(kTail);
}
