#pragma once
// A dialog that picks a font by face name only, with a preview of the face.
// Typing in the search field narrows the list.

#include <wx/dialog.h>

#include <string>
#include <vector>

class wxCommandEvent;
class wxListBox;
class wxStaticText;
class wxTextCtrl;

class CustomFontSelector : public wxDialog {
public:
    CustomFontSelector(wxWindow* parent, const wxString& title, const wxString& oldFont);

    // The face last selected; the face the dialog opened with when none was.
    wxString GetData() const { return face; }

    void OnSelect(wxCommandEvent* evt = nullptr);

    wxListBox* listBox1;
    wxStaticText* staticText1;
    wxTextCtrl* search;

private:
    void fillList(const wxString& filter);
    std::vector<wxString> faces_;
    wxString face;
};
