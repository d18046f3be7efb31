#pragma once
// Where the keyboard is: a page that is switched to gives it to its first
// control, and a dialog or chooser that closes gives it back to the control
// that had it before, so a keyboard user never ends up with nothing focused.

#include <type_traits>

#include <wx/weakref.h>
#include <wx/window.h>

class wxToolbook;

namespace KeyboardFocus {

// The first control below root that takes the keyboard (shown, enabled), in
// tab order; null when there is none.
wxWindow* firstControl(wxWindow* root);

// Gives the keyboard to the first control of page.
void toFirstControl(wxWindow* page);

// From now on, every page the book switches to gets the keyboard on its first control.
void followPages(wxToolbook* book);

// Installs, once for the whole program, the return of the keyboard to where
// it was whenever a modal dialog closes.
void returnAfterDialogs();

}  // namespace KeyboardFocus

// Notes where the keyboard is and gives it back when it goes, if that
// control can still take it (the dialog shown or the window disabled meanwhile
// took it away).
class FocusReturn {
public:
    FocusReturn();
    ~FocusReturn();
    FocusReturn(const FocusReturn&) = delete;
    FocusReturn& operator=(const FocusReturn&) = delete;

private:
    wxWeakRef<wxWindow> window_;
};
