#pragma once
// Media Info on a video file, DVD title or VCD track: a summary a user reads at
// a glance (labels and values in aligned columns), and below it everything the
// player reported, to scroll, select and copy.

#include <wx/dialog.h>

class wxTextCtrl;

class MediaInfoDialog : public wxDialog {
public:
    // summary: lines of "label:  value", aligned for a fixed-width font.
    MediaInfoDialog(wxWindow* parent, const wxString& summary, const wxString& output, const wxString& title);

    wxTextCtrl* summaryCtrl() const { return summary_; }
    wxTextCtrl* outputCtrl() const { return output_; }

private:
    wxTextCtrl* summary_;
    wxTextCtrl* output_;
};
