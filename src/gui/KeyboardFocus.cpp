#include "gui/KeyboardFocus.h"

#include <wx/bookctrl.h>
#include <wx/dialog.h>
#include <wx/modalhook.h>
#include <wx/panel.h>
#include <wx/toolbook.h>

#include <map>

namespace {

// Gives the keyboard back to window if it can still take it.
void giveBack(wxWindow* window)
{
    if (!window || window->IsBeingDeleted() || !window->IsShownOnScreen() || !window->IsEnabled())
        return;
    wxWindow* top = wxGetTopLevelParent(window);
    if (!top || !top->IsEnabled() || wxWindow::FindFocus() == window)
        return;
    window->SetFocus();
}

// Every modal dialog: the focus before it opened comes back when it closes.
class ModalFocusReturn : public wxModalDialogHook {
protected:
    int Enter(wxDialog* dialog) override
    {
        before_[dialog] = wxWindow::FindFocus();
        return wxID_NONE;
    }
    void Exit(wxDialog* dialog) override
    {
        const auto found = before_.find(dialog);
        if (found == before_.end())
            return;
        wxWindow* window = found->second.get();
        before_.erase(found);
        giveBack(window);
    }

private:
    std::map<wxDialog*, wxWeakRef<wxWindow>> before_;
};

}  // namespace

namespace KeyboardFocus {

wxWindow* firstControl(wxWindow* root)
{
    if (!root)
        return nullptr;
    for (wxWindow* child : root->GetChildren()) {
        if (child->IsTopLevel() || !child->IsShown() || !child->IsEnabled())
            continue;
        // A panel is a container: its controls take the keyboard, not the panel.
        if (wxWindow* inner = firstControl(child))
            return inner;
        if (child->AcceptsFocus() && !dynamic_cast<wxPanel*>(child))
            return child;
    }
    return nullptr;
}

void toFirstControl(wxWindow* page)
{
    if (wxWindow* control = firstControl(page))
        control->SetFocus();
}

void followPages(wxToolbook* book)
{
    book->Bind(wxEVT_TOOLBOOK_PAGE_CHANGED, [book](wxBookCtrlEvent& event) {
        event.Skip();
        // The keyboard leaves the page that is now hidden.
        toFirstControl(book->GetCurrentPage());
    });
}

void returnAfterDialogs()
{
    static ModalFocusReturn hook;
    static const bool registered = [] {
        hook.Register();
        return true;
    }();
    (void)registered;
}

}  // namespace KeyboardFocus

FocusReturn::FocusReturn() : window_(wxWindow::FindFocus()) {}

FocusReturn::~FocusReturn()
{
    giveBack(window_.get());
}
