#pragma once
// Names for screen readers. wxGTK shows the window to assistive technology
// through ATK (AT-SPI on the desktop); buttons, check boxes and labels carry
// their text, but choices, spin controls, text fields and lists have no name
// of their own.

#include <wx/string.h>

#include <string>
#include <vector>

class wxToolBarBase;
class wxWindow;

namespace Accessible {

// Gives the control the accessible name (does nothing where the toolkit offers no way).
void setName(wxWindow* control, const wxString& name);

// The accessible name the control has now, UTF-8 (empty when none).
std::string name(wxWindow* control);

// Names every unlabelled input control below root after the static text that
// stands before it in its parent (the usual "label, control" layout), unless it
// has a name already.
void nameFromLabels(wxWindow* root);

// Names the tool buttons of a tool bar (the entries of a book) by their
// labels without the blanks that pad them to one width.
void nameTools(wxToolBarBase* bar);
// The accessible names of a tool bar's buttons, in order, UTF-8.
std::vector<std::string> toolNames(wxToolBarBase* bar);

}  // namespace Accessible
