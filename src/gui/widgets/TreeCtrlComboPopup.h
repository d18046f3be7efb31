#pragma once
// The drop-down of a combo control that shows a tree: the subtitles pages list
// the character sets in it, grouped under headings. A click on a heading only
// opens or closes it; a click on a leaf (or Enter on it) makes the leaf the
// value and closes the drop-down. Typing jumps to the first leaf that starts
// with the typed letters.

#include <wx/combo.h>
#include <wx/timer.h>
#include <wx/treectrl.h>

class TreeCtrlComboPopup : public wxComboPopup {
public:
    TreeCtrlComboPopup() = default;

    void Init() override;
    bool Create(wxWindow* parent) override;
    wxWindow* GetControl() override { return tree; }
    wxString GetStringValue() const override;
    void SetStringValue(const wxString& value) override;
    void OnPopup() override;
    wxSize GetAdjustedSize(int minWidth, int prefHeight, int maxHeight) override;

    // Appends an item under parent, or under the hidden root when parent is not valid.
    wxTreeItemId AddItem(const wxString& text, wxTreeItemId parent = wxTreeItemId());

    // The left button was pressed in the tree.
    void OnLeftDown(wxMouseEvent& evt);

    // Chooses a leaf as the value and closes the drop-down (headings are refused).
    bool choose(const wxTreeItemId& item);
    // The first leaf, in tree order, whose text starts with prefix (ignoring case).
    wxTreeItemId findLeaf(const wxString& prefix) const;

    wxTreeCtrl* tree = nullptr;
    wxTreeItemId value;

private:
    void onKey(wxKeyEvent& evt);
    wxString typed_;
    wxLongLong lastKey_ = 0;
};
