#include "gui/options/OptionPage.h"

#include "gui/Dialogs.h"
#include "gui/options/MediaSaveTarget.h"

#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

namespace {
// The height of an empty row of the page grids.
constexpr int kEmptyRow = 20;
constexpr int kMargin = 10;
}  // namespace

OptionPage::OptionPage(wxWindow* parent, PageForm form, wxWindow*& globalReference, wxWindow*& mediaReference)
    : wxPanel(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL),
      grid_(new wxGridBagSizer(0, 0)),
      form_(form),
      reference_(form == PageForm::Global ? &globalReference : &mediaReference)
{
    grid_->SetEmptyCellSize(wxSize(10, kEmptyRow));
    // The 20 pixels of room around the grid, half on each side.
    auto* outer = new wxBoxSizer(wxVERTICAL);
    outer->Add(grid_, 0, wxALL, kMargin);
    SetSizer(outer);
    *reference_ = this;
}

OptionPage::~OptionPage()
{
    if (*reference_ == this)
        *reference_ = nullptr;
}

wxStaticText* OptionPage::addLabel(const wxString& text, int row, int column, int columns)
{
    auto* label = new wxStaticText(this, wxID_ANY, text + " ", wxDefaultPosition, wxDefaultSize, wxALIGN_RIGHT);
    grid_->Add(label, wxGBPosition(row, column), wxGBSpan(1, columns), wxALIGN_RIGHT | wxALIGN_CENTER_VERTICAL);
    return label;
}

void OptionPage::addButtonStrip(MediaSaveTarget& target, int row)
{
    strip_ = new wxPanel(this, wxID_ANY);
    auto* box = new wxBoxSizer(wxHORIZONTAL);
    auto* save = new wxButton(strip_, wxID_SAVE);
    auto* cancel = new wxButton(strip_, wxID_CANCEL);
    box->Add(save, 1, wxALL, 2);
    box->Add(cancel, 1, wxALL, 2);
    strip_->SetSizer(box);
    stripRow_ = row;
    // The empty row above the strip; setPanelButtonsHeigh makes it taller.
    stripSpacer_ = static_cast<wxGBSizerItem*>(grid_->Add(10, kEmptyRow, wxGBPosition(row - 1, 0)));
    grid_->Add(strip_, wxGBPosition(row, 1), wxGBSpan(1, 4), wxEXPAND);
    save->Bind(wxEVT_BUTTON, [this, &target](wxCommandEvent&) {
        Dialogs::guard(this, [&target] { target.saveMediaSettings(); });
    });
    cancel->Bind(wxEVT_BUTTON, [this, &target](wxCommandEvent& event) {
        event.StopPropagation();
        Dialogs::guard(this, [&target] { target.cancelMediaSettings(); });
    });
}

void OptionPage::finishLayout()
{
    const wxSize best = GetSizer()->CalcMin();
    SetMinSize(best);
    SetClientSize(best);
    Layout();
}

int OptionPage::getPanelButtonsHeigh() const
{
    if (!strip_)
        return 0;
    grid_->CalcMin();
    const wxArrayInt& heights = grid_->GetRowHeights();
    int y = kMargin;
    for (int row = 0; row < stripRow_ && row < static_cast<int>(heights.size()); ++row)
        y += heights[static_cast<std::size_t>(row)];
    return y;
}

void OptionPage::setPanelButtonsHeigh(int height)
{
    if (!strip_ || !stripSpacer_)
        return;
    const int offset = height - getPanelButtonsHeigh();
    if (offset <= 0)
        return;
    const wxSize spacer = stripSpacer_->GetMinSize();
    stripSpacer_->SetMinSize(wxSize(spacer.x, spacer.y + offset));
    finishLayout();
}

void OptionPage::handle(wxEvent* event, const std::function<void()>& body)
{
    if (event)
        event->StopPropagation();
    Dialogs::guard(this, body);
}
