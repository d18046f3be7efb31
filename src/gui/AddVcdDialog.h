#pragma once
// Asks for a VCD device and a track number. The device is stored in
// dpg_vcddevice when the user presses OK.

#include "core/Source.h"

#include <wx/dialog.h>

#include <string>

class wxCommandEvent;
class wxSpinCtrl;
class wxTextCtrl;

class AddVcdDialog : public wxDialog {
public:
    explicit AddVcdDialog(wxWindow* parent);

    std::string getDevice() const;  // trimmed
    std::string getTrack() const;   // e.g. "2"
    // The list entry, e.g. "vcd://2 -cdrom-device /dev/cdrom".
    Source getSource() const;

    void OnOK(wxCommandEvent* event = nullptr);

    wxTextCtrl* device;
    wxSpinCtrl* track;
};
