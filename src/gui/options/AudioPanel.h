#pragma once
// The AUDIO page: codec (shown, following the DPG version), track, bit rate,
// normalisation and mono, in its global and its per-media form.

#include "core/Settings.h"
#include "gui/options/OptionPage.h"

class ValueChoice;
class wxCheckBox;
class wxCommandEvent;
class wxSpinCtrl;

class AudioPanel : public OptionPage {
public:
    // The page shows the settings, which its window owns and keeps while the
    // page lives: a codec chosen shows their bit rate for it.
    AudioPanel(wxWindow* parent, const Settings& settings, PageForm form = PageForm::Global);

    // Copies the controls into the settings, enabled or not.
    void loadOptions(Settings& settings) const;

    // Handlers; without an event they only apply their rule.
    void switchAutoTrack(wxCommandEvent* event = nullptr);
    // Refills the bit rates for the selected codec and sets "Force Mono Channel".
    void changeAudioCodec(wxCommandEvent* event = nullptr);

    // The codec list follows a new DPG version: OGG from version 3 on, and
    // "Force Mono Channel" disabled for version 0 only.
    void followDPGVersion(int version);

    ValueChoice* choice1;   // codec
    wxSpinCtrl* spinCtrl1;  // track
    wxCheckBox* checkBox3;  // Auto Audio Track
    ValueChoice* choice2;   // bit rate
    wxCheckBox* checkBox1;  // Normalize Volume
    ValueChoice* choice3;   // frequency (always 32000)
    wxCheckBox* checkBox2;  // Force Mono Channel

protected:
    static constexpr int kButtonsRow = 11;

private:
    const Settings& shown_;
};
