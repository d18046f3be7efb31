#pragma once
// Asks for a DVD device, a title number and an optional chapter range. The
// device shown is the one given, and it is changed when the user presses OK.

#include "core/Source.h"

#include <wx/dialog.h>

#include <string>

class wxCheckBox;
class wxCommandEvent;
class wxSpinCtrl;
class wxTextCtrl;

class AddDvdDialog : public wxDialog {
public:
    // deviceText: shown, and set to the device accepted on OK; it outlives the dialog.
    AddDvdDialog(wxWindow* parent, std::string& deviceText);

    std::string getDevice() const;   // trimmed
    std::string getTrack() const;    // the title number, e.g. "3"
    std::string getChapter() const;  // "2-5", or empty when chapters are not filtered
    // The list entry, e.g. "dvd://3 -chapter 2-5 -dvd-device /dev/dvd".
    Source getSource() const;

    void switchChapters(wxCommandEvent* event = nullptr);
    void OnOK(wxCommandEvent* event = nullptr);

    wxTextCtrl* device;
    wxSpinCtrl* track;
    wxCheckBox* filterChapters;
    wxSpinCtrl* firstChapter;
    wxSpinCtrl* lastChapter;

private:
    std::string& accepted_;
};
