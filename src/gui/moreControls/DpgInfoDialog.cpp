/*
 * Builds a modal dialog on one DPG file, with the header's text beside the thumbnail and the
 * player's output below. The constructor does nearly all the work in a fixed order: read the
 * header, build the controls, load the picture, fill in the header, measure, then add the output.
 * The header's version decides whether there is a picture to load and whether it can be replaced.
 * OnReplaceThumb() writes a chosen picture into the file at path_ and shows it through
 * showThumbnail(), the same way the constructor shows the first one.
 */
#include "gui/moreControls/DpgInfoDialog.h"

#include "core/FileChecks.h"
#include "dpg/DpgHeader.h"
#include "dpg/DpgThumbnail.h"
#include "gui/Accessible.h"
#include "gui/Dialogs.h"
#include "gui/moreControls/OutputTextDialog.h"

#include <wx/bitmap.h>
#include <wx/button.h>
#include <wx/image.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/textctrl.h>

#include <algorithm>

namespace {

constexpr int kGap = 8;

}  // namespace

DpgInfoDialog::DpgInfoDialog(wxWindow* parent, const std::string& path, const wxString& text, const wxString& title)
    : wxDialog(parent, wxID_ANY, title, wxPoint(271, 143), wxSize(683, 445), wxCAPTION | wxRESIZE_BORDER),
      path_(path)
{
    // Read before any control is made, because the version found here steers the rest of the
    // constructor.
    const DpgHeader header(path);
    // A header without a version counts as 0 and so as one that has no thumbnail.
    const bool canHoldThumbnail = header.version.value_or(0) > 3;

    auto* panel = new wxPanel(this);
    auto* sizer = new wxBoxSizer(wxVERTICAL);

    auto* upper = new wxPanel(panel);
    auto* upperSizer = new wxBoxSizer(wxHORIZONTAL);
    headerText_ = new wxTextCtrl(upper, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                                 wxTE_MULTILINE | wxTE_READONLY);
    // Holds the thumbnail's place at its full size, so the layout is the same whether or not a
    // picture follows.
    wxBitmap empty(DpgThumbnail::kWidth, DpgThumbnail::kHeight);
    thumbnail_ = new wxStaticBitmap(upper, wxID_ANY, empty, wxDefaultPosition,
                                    wxSize(DpgThumbnail::kWidth, DpgThumbnail::kHeight));
    upperSizer->Add(headerText_, 1, wxEXPAND | wxRIGHT, kGap);
    upperSizer->Add(thumbnail_, 0, wxALIGN_TOP);
    upper->SetSizer(upperSizer);

    outputText_ = new wxTextCtrl(panel, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                                 wxTE_MULTILINE | wxTE_READONLY);

    auto* buttons = new wxPanel(panel);
    auto* buttonSizer = new wxBoxSizer(wxHORIZONTAL);
    auto* close = new wxButton(buttons, wxID_CLOSE, _("Close"));
    selectThumbnail_ = new wxButton(buttons, wxID_OPEN, _("Select Thumbnail"));
    buttonSizer->Add(close, 0, wxLEFT, kGap);
    buttonSizer->Add(selectThumbnail_, 0, wxLEFT, kGap);
    buttons->SetSizer(buttonSizer);

    // The texts keep a margin from the window's edges; the header shows
    // every one of its lines.
    sizer->Add(upper, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, kGap);
    sizer->Add(outputText_, 1, wxEXPAND | wxALL, kGap);
    sizer->Add(buttons, 0, wxALIGN_RIGHT | wxLEFT | wxRIGHT | wxBOTTOM, kGap);
    panel->SetSizer(sizer);
    auto* outer = new wxBoxSizer(wxVERTICAL);
    outer->Add(panel, 1, wxEXPAND);
    SetSizer(outer);
    Accessible::setName(headerText_, _("DPG header"));
    Accessible::setName(outputText_, _("What the player reports"));
    // Makes Escape act as the Close button, so both ways out pass through OnClose().
    SetEscapeId(wxID_CLOSE);
    close->SetDefault();
    close->SetFocus();

    if (canHoldThumbnail)
        showThumbnail(DpgThumbnail(path).getImage());

    const wxString headerLines = Dialogs::fromUtf8(header.toString());
    headerText_->AppendText(headerLines);
    // Appending leaves the caret at the end; this brings the first line back into view.
    headerText_->SetInsertionPoint(0);
    headerText_->ShowPosition(0);
    // Tall enough for every line of the header and the text view's own margins.
    const int lines = static_cast<int>(headerLines.Freq('\n')) + 1;
    const wxSize textSize(headerText_->GetTextExtent("M").GetWidth() * 34,
                          lines * headerText_->GetCharHeight() + 2 * kGap + 8);
    // Never lower than the thumbnail beside it.
    headerText_->SetMinSize(wxSize(textSize.GetWidth(), std::max(textSize.GetHeight(), DpgThumbnail::kHeight)));
    outputText_->SetMinSize(wxSize(-1, 8 * outputText_->GetCharHeight()));
    // Asked for only after both minimum sizes are set, so that they count. The output is still
    // empty here and has no part in the result.
    const wxSize best = GetBestSize();
    SetMinClientSize(GetSizer()->GetMinSize());
    // 683 by 445 is the least size; larger fonts or a longer header make the dialog grow beyond
    // it.
    SetClientSize(std::max(683, best.GetWidth()), std::max(445, best.GetHeight()));
    outputText_->AppendText(OutputTextDialog::shortened(text));
    outputText_->SetInsertionPoint(0);
    outputText_->ShowPosition(0);

    close->Bind(wxEVT_BUTTON, &DpgInfoDialog::OnClose, this);
    if (canHoldThumbnail)
        selectThumbnail_->Bind(wxEVT_BUTTON, &DpgInfoDialog::OnReplaceThumb, this);
    else
        selectThumbnail_->Disable();
}

void DpgInfoDialog::showThumbnail(const RgbImage& image)
{
    // As the file holds it: the bars around a picture of another shape are
    // black (its transparency is left out).
    wxImage shown(image.width, image.height, false);
    // The image's buffer holds width * height * 3 bytes, so rgb must have exactly that many. They
    // fill it completely, which is why it is not cleared first.
    std::copy(image.rgb.begin(), image.rgb.end(), shown.GetData());
    thumbnail_->SetBitmap(wxBitmap(shown));
    thumbnail_->Refresh();
}

void DpgInfoDialog::OnClose(wxCommandEvent&)
{
    // Ends the loop of ShowModal(), so the dialog has to be shown that way.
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
        // The picture is loaded before the DPG file is touched, so an error in loading it leaves
        // the file as it was. The display changes last, once inject() has returned without an
        // error.
        const DpgThumbnail thumb(*chosen);
        thumb.inject(path_);
        showThumbnail(thumb.getImage());
    });
}
