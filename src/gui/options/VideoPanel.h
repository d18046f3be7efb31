#pragma once
// The VIDEO page: width, height (snapped to multiples of 16), track, bit rate
// and frame rate of the DPG video, in its global and its per-media form.

#include "core/Settings.h"
#include "gui/options/OptionPage.h"

#include <string>

class ValueChoice;
class wxCheckBox;
class wxCommandEvent;
class wxSpinCtrl;
class wxStaticText;

class VideoPanel : public OptionPage {
public:
    // The page shows the settings.
    VideoPanel(wxWindow* parent, const Settings& settings, PageForm form = PageForm::Global);

    // Copies the controls into the settings, enabled or not.
    void loadOptions(Settings& settings) const;

    // Handlers; without an event they only apply their rule.
    void switchSize(wxCommandEvent* event = nullptr);
    void switchAutoTrack(wxCommandEvent* event = nullptr);
    void switchAutoFPS(wxCommandEvent* event = nullptr);
    void spinHeight(wxCommandEvent* event = nullptr);

    // The quality rule for the frame rate: "doublepass" needs at least 24 fps.
    void followQuality(const std::string& quality);
    // True when the quality would raise a fixed frame rate below 24.
    bool raisesFrameRate(const std::string& quality) const;

    // A height of the spinner brought to a multiple of 16 (arrow steps move a whole step).
    static int snapHeight(int value);

    wxSpinCtrl* spinCtrl1;  // width
    wxSpinCtrl* spinCtrl2;  // height
    wxCheckBox* checkBox1;  // Keep Aspect
    wxSpinCtrl* spinCtrl4;  // video track
    wxCheckBox* checkBox3;  // Auto Video Track
    ValueChoice* choice1;   // bit rate
    wxSpinCtrl* spinCtrl3;  // frames per second
    wxCheckBox* checkBox2;  // Auto FPS
    ValueChoice* choice2;   // pixel format (hidden, always RGB24)

protected:
    // The grid row of the per-media Save/Cancel strip.
    static constexpr int kButtonsRow = 13;
};
