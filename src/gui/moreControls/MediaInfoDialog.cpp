/*
 * Builds a modal window with a fixed-width summary on top, a scrolling output box below it and a
 * Close button. The constructor fills both boxes, measures the summary in its own font, derives
 * the opening and minimum sizes from that, and then hooks up closing. The output passes through
 * OutputTextDialog::shortened first, so a very long report loses its middle. The window has to be
 * shown with ShowModal, because the button ends it through EndModal.
 */
#include "gui/moreControls/MediaInfoDialog.h"

#include "gui/Accessible.h"
#include "gui/moreControls/OutputTextDialog.h"

#include <wx/button.h>
#include <wx/display.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/tokenzr.h>

#include <algorithm>

namespace {

constexpr int kOutputLines = 14;  // lines of the player's output shown at first
constexpr int kMinWidth = 683;

}  // namespace

MediaInfoDialog::MediaInfoDialog(wxWindow* parent, const wxString& summary, const wxString& output,
                                 const wxString& title)
    : wxDialog(parent, wxID_ANY, title, wxDefaultPosition, wxDefaultSize, wxCAPTION | wxRESIZE_BORDER)
{
    auto* panel = new wxPanel(this);
    auto* sizer = new wxBoxSizer(wxVERTICAL);

    summary_ = new wxTextCtrl(panel, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                              wxTE_MULTILINE | wxTE_READONLY | wxTE_DONTWRAP);
    // The font is set before the text is measured below; otherwise the widths and the line height
    // would be those of the default font.
    summary_->SetFont(wxFont(wxFontInfo(GetFont().GetPointSize()).Family(wxFONTFAMILY_TELETYPE)));
    summary_->SetValue(summary);
    Accessible::setName(summary_, _("Summary"));

    auto* outputLabel = new wxStaticText(panel, wxID_ANY, _("What the player reports:"));
    output_ = new wxTextCtrl(panel, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                             wxTE_MULTILINE | wxTE_READONLY);
    output_->AppendText(OutputTextDialog::shortened(output));
    Accessible::setName(output_, _("What the player reports"));

    auto* close = new wxButton(panel, wxID_CLOSE);

    // The summary shows whole, every line at full length; the player's words take what is left.
    int summaryWidth = 0;
    // Empty tokens are kept so that blank lines count towards the height.
    const wxArrayString lines = wxStringTokenize(summary, "\n", wxTOKEN_RET_EMPTY_ALL);
    for (const wxString& line : lines)
        summaryWidth = std::max(summaryWidth, summary_->GetTextExtent(line).GetWidth());
    // With a line height of 16, a widest line of 500 pixels and 10 lines, the summary asks for 548
    // by 176 pixels.
    const int lineHeight = summary_->GetCharHeight();
    // Room for the text view's own margins and a scroll bar that the toolkit may show anyway.
    const wxSize summarySize(summaryWidth + 3 * lineHeight, (static_cast<int>(lines.size()) + 1) * lineHeight);
    summary_->SetMinSize(summarySize);

    const int border = FromDIP(6);
    sizer->Add(summary_, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, border);
    sizer->Add(outputLabel, 0, wxLEFT | wxRIGHT | wxTOP, border);
    sizer->Add(output_, 1, wxEXPAND | wxALL, border);
    sizer->Add(close, 0, wxALIGN_RIGHT | wxLEFT | wxRIGHT | wxBOTTOM, border);
    panel->SetSizer(sizer);

    auto* top = new wxBoxSizer(wxVERTICAL);
    top->Add(panel, 1, wxEXPAND);
    SetSizer(top);

    // Wide enough for the summary, tall enough for it and some of the player's
    // lines, and never larger than the screen the window opens on.
    output_->SetMinSize(wxSize(-1, kOutputLines * output_->GetCharHeight()));
    // The opening size is taken while the output box claims kOutputLines lines; its minimum then
    // drops to 4 lines, so the user can make the window smaller afterwards.
    wxSize wanted = GetSizer()->GetMinSize();
    output_->SetMinSize(wxSize(-1, 4 * output_->GetCharHeight()));
    wanted.x = std::max(wanted.x, FromDIP(kMinWidth));
    // Without a parent the dialog itself is looked up, and if no display is found the first one is
    // used.
    const int screen = wxDisplay::GetFromWindow(parent ? parent : this);
    const wxRect area = wxDisplay(screen == wxNOT_FOUND ? 0u : static_cast<unsigned>(screen)).GetClientArea();
    wanted.x = std::min(wanted.x, area.width * 9 / 10);
    wanted.y = std::min(wanted.y, area.height * 9 / 10);
    SetClientSize(wanted);
    // The minimum is capped by the opening size, so on a small screen it cannot exceed what was
    // just set.
    SetMinClientSize(wxSize(std::min(wanted.x, FromDIP(400)), std::min(wanted.y, FromDIP(300))));
    CentreOnParent();

    SetEscapeId(wxID_CLOSE);
    SetAffirmativeId(wxID_CLOSE);
    close->SetDefault();
    close->SetFocus();
    close->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { EndModal(wxID_OK); });

    summary_->SetInsertionPoint(0);
    summary_->ShowPosition(0);
    // AppendText leaves the caret at the end, so the view is taken back to the first line.
    output_->SetInsertionPoint(0);
    output_->ShowPosition(0);
}
