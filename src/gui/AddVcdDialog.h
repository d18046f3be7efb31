#pragma once
// Asks for a VCD device and a track number. The device shown is the one
// given, and it is changed when the user presses OK.

#include "core/Source.h"

#include <wx/dialog.h>

#include <string>

class wxCommandEvent;
class wxSpinCtrl;
class wxTextCtrl;

class AddVcdDialog : public wxDialog {
public:
    // deviceText: shown, and set to the device accepted on OK; it outlives the dialog.
    AddVcdDialog(wxWindow* parent, std::string& deviceText);

    std::string getDevice() const;  // trimmed
    std::string getTrack() const;   // e.g. "2"
    // The list entry, e.g. "vcd://2 -cdrom-device /dev/cdrom".
    Source getSource() const;

    void OnOK(wxCommandEvent* event = nullptr);

    wxTextCtrl* device;
    wxSpinCtrl* track;

private:
    std::string& accepted_;
};
