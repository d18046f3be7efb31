#pragma once
// A failure as a user reads it: what went wrong in a line or a few (the
// cause first), and behind "Details" everything the tools said, to scroll,
// select and copy.

#include <wx/dialog.h>

class wxCollapsiblePane;
class wxStaticText;
class wxTextCtrl;

class FailureDialog : public wxDialog {
public:
    // details may be empty: then there is no "Details" expander.
    FailureDialog(wxWindow* parent, const wxString& summary, const wxString& details,
                  const wxString& title);

    wxString summary() const;
    // The details, or the summary when there are none.
    wxString message() const;
    wxCollapsiblePane* detailsPane() const { return pane_; }
    wxTextCtrl* detailsText() const { return details_; }

private:
    wxString summaryText_;
    wxStaticText* summary_;
    wxCollapsiblePane* pane_ = nullptr;
    wxTextCtrl* details_ = nullptr;
};
