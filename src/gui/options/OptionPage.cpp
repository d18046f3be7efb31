/*
 * Provides the grid, button strip, error handling and keyboard shortcuts that the option pages
 * build on. A derived page fills the grid through addLabel, addUnit and its own controls, adds the
 * strip if it needs one, and calls finishLayout last, which hands out the mnemonics and fixes the
 * size. To line up strips across pages, a window reads getPanelButtonsHeigh from them and passes
 * the largest value to setPanelButtonsHeigh. Key presses reach onCharHook, which looks up the
 * control in the map that assignMnemonics filled.
 */
#include "gui/options/OptionPage.h"

#include "gui/Dialogs.h"
#include "gui/options/MediaSaveTarget.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

namespace {
// The height of an empty row of the page grids.
constexpr int kEmptyRow = 20;
// Used for the border around the grid and again in getPanelButtonsHeigh, so the computed strip
// position follows the real one.
constexpr int kMargin = 10;
}  // namespace

OptionPage::OptionPage(wxWindow* parent, PageForm form)
    : wxPanel(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL),
      grid_(new wxGridBagSizer(0, 0)),
      form_(form)
{
    grid_->SetEmptyCellSize(wxSize(10, kEmptyRow));
    // The 20 pixels of room around the grid, half on each side.
    auto* outer = new wxBoxSizer(wxVERTICAL);
    outer->Add(grid_, 0, wxALL, kMargin);
    SetSizer(outer);
    // The hook sees a key before the focused control handles it, so the shortcuts work from inside
    // a text field or list.
    Bind(wxEVT_CHAR_HOOK, &OptionPage::onCharHook, this);
}

wxStaticText* OptionPage::addLabel(const wxString& text, int row, int column, int columns)
{
    auto* label = new wxStaticText(this, wxID_ANY, text + " ", wxDefaultPosition, wxDefaultSize, wxALIGN_RIGHT);
    grid_->Add(label, wxGBPosition(row, column), wxGBSpan(1, columns), wxALIGN_RIGHT | wxALIGN_CENTER_VERTICAL);
    labels_.push_back(label);
    return label;
}

wxStaticText* OptionPage::addUnit(const wxString& unit, int row)
{
    auto* text = new wxStaticText(this, wxID_ANY, unit);
    grid_->Add(text, wxGBPosition(row, 4), wxDefaultSpan, wxALIGN_LEFT | wxALIGN_CENTER_VERTICAL | wxLEFT, 4);
    return text;
}

// Cell (row - 1, 0) must be free, as the spacer goes there. The buttons keep a reference to
// target, which must outlive them.
void OptionPage::addButtonStrip(MediaSaveTarget& target, int row)
{
    strip_ = new wxPanel(this, wxID_ANY);
    auto* box = new wxBoxSizer(wxHORIZONTAL);
    // The toolkit's stock identifiers, with our own translated labels.
    auto* save = new wxButton(strip_, wxID_SAVE, _("Save"));
    auto* cancel = new wxButton(strip_, wxID_CANCEL, _("Cancel"));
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
    // Done once, because setPanelButtonsHeigh calls this method again and a second pass would mark
    // labels that already carry an ampersand.
    if (!mnemonicsDone_) {
        assignMnemonics();
        mnemonicsDone_ = true;
    }
    const wxSize best = GetSizer()->CalcMin();
    SetMinSize(best);
    SetClientSize(best);
    Layout();
}

int OptionPage::getPanelButtonsHeigh() const
{
    if (!strip_)
        return 0;
    // Row heights are valid only after the grid has been calculated. The grid has no gaps, so the
    // position is the margin plus the rows above the strip: rows of 25, 20 and 20 give 75.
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
    // The strip moves down but not up: a height at or above its present position changes nothing.
    // If it stands at 300 and 340 is asked for, a spacer of 20 grows to 60.
    const int offset = height - getPanelButtonsHeigh();
    if (offset <= 0)
        return;
    const wxSize spacer = stripSpacer_->GetMinSize();
    stripSpacer_->SetMinSize(wxSize(spacer.x, spacer.y + offset));
    finishLayout();
}

void OptionPage::handle(wxEvent* event, const std::function<void()>& body)
{
    // Handlers called directly, as the page constructors do, pass no event and just run the body.
    if (event)
        event->StopPropagation();
    Dialogs::guard(this, body);
}

namespace {

// The first letter or digit of text not taken yet (lower case), or 0.
wxChar freeLetter(const wxString& text, const std::set<wxChar>& taken)
{
    for (wxUniChar ch : text) {
        const wxChar lower = static_cast<wxChar>(wxTolower(ch.GetValue()));
        if (wxIsalnum(lower) && !taken.count(lower))
            return lower;
    }
    return 0;
}

// text with "&" before the first occurrence of letter (either case).
wxString marked(const wxString& text, wxChar letter)
{
    wxString result;
    bool done = false;
    for (wxUniChar ch : text) {
        // The comparison uses lower case but the text keeps its own: "Audio Bitrate" with the
        // letter b becomes "Audio &Bitrate".
        if (!done && static_cast<wxChar>(wxTolower(ch.GetValue())) == letter) {
            result += '&';
            done = true;
        }
        result += ch;
    }
    return result;
}

}  // namespace

void OptionPage::assignMnemonics()
{
    // Shared by both loops, so no letter is given out twice on a page. On the English AUDIO page
    // "Audio Codec" takes a, "Audio Track" then takes u and "Audio Bitrate" takes d.
    std::set<wxChar> taken;
    // Labels first: Alt and the letter move to the control that follows the label in its row.
    for (wxStaticText* label : labels_) {
        wxGBSizerItem* item = grid_->FindItem(label);
        if (!item || !label->IsShown())
            continue;
        const int row = item->GetPos().GetRow();
        // The first column past the label: one in column 1 spanning 2 columns gives 3. The loop
        // below picks the nearest control from there on that accepts keyboard focus; 1000 merely
        // lies beyond the columns in use.
        const int after = item->GetPos().GetCol() + item->GetSpan().GetColspan();
        wxWindow* target = nullptr;
        int bestColumn = 1000;
        for (wxSizerItem* other : grid_->GetChildren()) {
            auto* gb = static_cast<wxGBSizerItem*>(other);
            wxWindow* window = gb->GetWindow();
            if (!window || gb->GetPos().GetRow() != row || gb->GetPos().GetCol() < after ||
                gb->GetPos().GetCol() >= bestColumn || !window->AcceptsFocusFromKeyboard())
                continue;
            target = window;
            bestColumn = gb->GetPos().GetCol();
        }
        const wxString text = label->GetLabel();
        const wxChar letter = target ? freeLetter(text, taken) : 0;
        // A label with no control to move to, or with all its letters taken, stays unmarked and
        // uses up no letter.
        if (!letter)
            continue;
        taken.insert(letter);
        mnemonics_[letter] = target;
        label->SetLabel(marked(text, letter));
    }
    // Check boxes and buttons carry their own mnemonic.
    for (wxWindow* child : GetChildren()) {
        if (!dynamic_cast<wxCheckBox*>(child) && !dynamic_cast<wxButton*>(child))
            continue;
        const wxString text = child->GetLabel();
        const wxChar letter = freeLetter(text, taken);
        if (!letter)
            continue;
        taken.insert(letter);
        mnemonics_[letter] = child;
        child->SetLabel(marked(text, letter));
    }
}

wxWindow* OptionPage::mnemonicTarget(wxChar letter) const
{
    // The keys are stored in lower case, so the letter is lowered here as well.
    auto it = mnemonics_.find(static_cast<wxChar>(wxTolower(letter)));
    return it == mnemonics_.end() ? nullptr : it->second;
}

void OptionPage::onCharHook(wxKeyEvent& event)
{
    // The modifiers must be exactly Alt; combinations with Ctrl or Shift pass through.
    if (event.GetModifiers() == wxMOD_ALT) {
        if (wxWindow* target = mnemonicTarget(static_cast<wxChar>(event.GetUnicodeKey()))) {
            if (target->IsEnabled()) {
                // The shortcut moves the focus and does no more: a check box is not toggled.
                // Returning without Skip consumes the key.
                target->SetFocus();
                return;
            }
        }
    }
    // Other keys, unknown letters and disabled targets go on to normal handling; without this call
    // the controls would receive no typing.
    event.Skip();
}
