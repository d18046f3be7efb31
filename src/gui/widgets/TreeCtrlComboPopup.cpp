/*
 * Puts a tree into a combo control's drop-down and tracks the chosen leaf in value. Mouse clicks
 * and the Enter or Space key end in choose, which stores the leaf and closes the drop-down; the
 * combo then reads its text through GetStringValue. Typed characters collect in typed_ and move
 * the highlight by way of findLeaf, without touching value. Create must have run before items are
 * added or searched, because it makes the tree.
 */
#include "gui/widgets/TreeCtrlComboPopup.h"

#include <wx/utils.h>

void TreeCtrlComboPopup::Init()
{
    value = wxTreeItemId();
}

bool TreeCtrlComboPopup::Create(wxWindow* parent)
{
    tree = new wxTreeCtrl(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                          wxTR_HIDE_ROOT | wxTR_HAS_BUTTONS | wxTR_SINGLE | wxTR_LINES_AT_ROOT | wxBORDER_SIMPLE);
    tree->Bind(wxEVT_LEFT_DOWN, &TreeCtrlComboPopup::OnLeftDown, this);
    tree->Bind(wxEVT_CHAR, &TreeCtrlComboPopup::onKey, this);
    return true;
}

wxString TreeCtrlComboPopup::GetStringValue() const
{
    // The combo control shows this text when the drop-down closes: without a
    // chosen item the field keeps what it shows.
    if (!value.IsOk() || !tree)
        return GetComboCtrl() ? GetComboCtrl()->GetValue() : wxString();
    return tree->GetItemText(value);
}

void TreeCtrlComboPopup::SetStringValue(const wxString&)
{
    // The chosen item is never looked up from the field's text.
}

void TreeCtrlComboPopup::OnPopup()
{
    // Brings the highlight back to the chosen leaf, since arrow keys or typing may have moved it
    // without a choice. With nothing chosen yet, the tree's own selection stays.
    if (value.IsOk()) {
        tree->EnsureVisible(value);
        tree->SelectItem(value);
    }
    typed_.clear();
}

wxSize TreeCtrlComboPopup::GetAdjustedSize(int minWidth, int, int maxHeight)
{
    // At most 200 high, and less where the combo allows less: a maxHeight of 150 gives 150.
    return wxSize(minWidth, std::min(200, maxHeight));
}

wxTreeItemId TreeCtrlComboPopup::AddItem(const wxString& text, wxTreeItemId parent)
{
    // The root is made with the first top-level item. It stays hidden by wxTR_HIDE_ROOT, so its
    // children look like the top level.
    if (!parent.IsOk()) {
        parent = tree->GetRootItem();
        if (!parent.IsOk())
            parent = tree->AddRoot("<hidden root>");
    }
    return tree->AppendItem(parent, text);
}

bool TreeCtrlComboPopup::choose(const wxTreeItemId& item)
{
    // A heading is recognised by having children, not by a mark of its own.
    if (!item.IsOk() || item == tree->GetRootItem() || tree->ItemHasChildren(item))
        return false;
    // Must be set before Dismiss, because closing makes the combo ask GetStringValue, which reads
    // value.
    value = item;
    if (GetComboCtrl())
        Dismiss();
    return true;
}

void TreeCtrlComboPopup::OnLeftDown(wxMouseEvent& evt)
{
    int flags = 0;
    const wxTreeItemId item = tree->HitTest(evt.GetPosition(), flags);
    // Clicks on a label are handled completely here and not passed on, so the tree's own selection
    // does not run; that is why a heading is selected by hand.
    if (item.IsOk() && (flags & wxTREE_HITTEST_ONITEMLABEL)) {
        if (tree->ItemHasChildren(item)) {
            // A heading is never a value: its label opens or closes it.
            tree->Toggle(item);
            tree->SelectItem(item);
            return;
        }
        choose(item);
        return;
    }
    evt.Skip();  // expand buttons keep working
}

wxTreeItemId TreeCtrlComboPopup::findLeaf(const wxString& prefix) const
{
    const wxTreeItemId root = tree->GetRootItem();
    if (!root.IsOk() || prefix.empty())
        return wxTreeItemId();
    const wxString wanted = prefix.Lower();
    // Depth-first, in the order the tree shows its items.
    std::vector<wxTreeItemId> stack{root};
    while (!stack.empty()) {
        const wxTreeItemId item = stack.back();
        stack.pop_back();
        if (item != root && !tree->ItemHasChildren(item) && tree->GetItemText(item).Lower().StartsWith(wanted))
            return item;
        std::vector<wxTreeItemId> children;
        wxTreeItemIdValue cookie;
        for (wxTreeItemId child = tree->GetFirstChild(item, cookie); child.IsOk();
             child = tree->GetNextChild(item, cookie))
            children.push_back(child);
        // Children go on the stack in reverse so that the first one is popped first: for A and B
        // the stack ends in B, A, and A is visited next.
        stack.insert(stack.end(), children.rbegin(), children.rend());
    }
    return wxTreeItemId();
}

void TreeCtrlComboPopup::onKey(wxKeyEvent& evt)
{
    const int key = evt.GetKeyCode();
    if (key == WXK_RETURN || key == WXK_NUMPAD_ENTER || key == WXK_SPACE) {
        const wxTreeItemId selected = tree->GetSelection();
        if (selected.IsOk() && tree->ItemHasChildren(selected))
            tree->Toggle(selected);
        else
            choose(selected);
        return;
    }
    const wxChar ch = evt.GetUnicodeKey();
    // Arrows, other control keys and combinations with modifiers go on to the tree, which keeps
    // its normal navigation.
    if (ch == WXK_NONE || ch < ' ' || evt.HasAnyModifiers()) {
        evt.Skip();
        return;
    }
    // Letters typed within a second of each other search together.
    const wxLongLong now = wxGetLocalTimeMillis();
    // The time counts from the previous character, not from the first. "u" and then "t" after 300
    // ms search for "ut"; after 1500 ms the search is for "t" alone.
    if (now - lastKey_ > 1000)
        typed_.clear();
    lastKey_ = now;
    typed_ += ch;
    const wxTreeItemId found = findLeaf(typed_);
    if (found.IsOk()) {
        tree->EnsureVisible(found);
        tree->SelectItem(found);
    }
}
