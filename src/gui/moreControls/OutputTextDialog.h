#pragma once
// A long text the user may scroll, select and copy but not change: a tool's
// output, or an error message that carries one.

#include <wx/dialog.h>

class wxTextCtrl;

class OutputTextDialog : public wxDialog {
public:
    OutputTextDialog(wxWindow* parent, const wxString& text = wxEmptyString, const wxString& title = wxEmptyString);

    void OnClose(wxCommandEvent& event);

    // The text as shown: a very long text keeps its head and its last part,
    // with a line that says how much was left out (a failed encode of a long
    // film writes megabytes, which a text control takes seconds to show).
    static wxString shortened(const wxString& text);

    wxTextCtrl* textCtrl() const { return text_; }

private:
    wxTextCtrl* text_;
};
