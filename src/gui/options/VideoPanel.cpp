/*
 * Shows the video settings in spinners, check boxes and lists, and copies them back in
 * loadOptions. Each of the three check boxes locks the spinner it replaces through its switch
 * method, which the constructor also calls once to set the first state. Heights are snapped as the
 * user changes them, and the frame rate's lower limit follows the quality passed to followQuality.
 * A locked spinner keeps its number, and that number is still saved.
 */
#include "gui/options/VideoPanel.h"

#include "core/TrackNumbers.h"
#include "gui/widgets/ValueChoice.h"

#include <wx/checkbox.h>
#include <wx/spinctrl.h>
#include <wx/stattext.h>

#include <algorithm>

VideoPanel::VideoPanel(wxWindow* parent, const Settings& settings, PageForm form) : OptionPage(parent, form)
{
    addLabel(_("Width"), 1);
    // Both limits are 256, so the width cannot be changed here, and a stored width of any other
    // size is shown and saved as 256.
    spinCtrl1 = new wxSpinCtrl(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                               wxSP_ARROW_KEYS, 256, 256, std::clamp(settings.video_width, 256, 256));
    grid_->Add(spinCtrl1, wxGBPosition(1, 3), wxDefaultSpan, wxALIGN_CENTER_VERTICAL);
    addUnit(_("pixels"), 1);

    addLabel(_("Height"), 3);
    spinCtrl2 = new wxSpinCtrl(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                               wxSP_ARROW_KEYS, 32, 192, settings.video_height);
    grid_->Add(spinCtrl2, wxGBPosition(3, 3), wxDefaultSpan, wxALIGN_CENTER_VERTICAL);
    addUnit(_("pixels"), 3);
    checkBox1 = new wxCheckBox(this, wxID_ANY, _("Keep Aspect"));
    grid_->Add(checkBox1, wxGBPosition(3, 5), wxDefaultSpan, wxALIGN_CENTER_VERTICAL | wxLEFT, 10);

    addLabel(_("Video Track"), 6);
    // The clamp works on the stored number, before the conversion to the displayed one, so the
    // value always lies between the converted limits.
    spinCtrl4 = new wxSpinCtrl(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                               wxSP_ARROW_KEYS, TrackNumbers::shown(0), TrackNumbers::shown(255),
                               TrackNumbers::shown(std::clamp(settings.video_track, 0, 255)));
    grid_->Add(spinCtrl4, wxGBPosition(6, 3), wxDefaultSpan, wxALIGN_CENTER_VERTICAL);
    checkBox3 = new wxCheckBox(this, wxID_ANY, _("Auto Video Track"));
    grid_->Add(checkBox3, wxGBPosition(6, 5), wxDefaultSpan, wxALIGN_CENTER_VERTICAL | wxLEFT, 10);

    addLabel(_("Video Bitrate"), 9);
    choice1 = new ValueChoice(this);
    grid_->Add(choice1, wxGBPosition(9, 3), wxDefaultSpan, wxALIGN_CENTER_VERTICAL | wxEXPAND);
    addUnit(_("kbit/s"), 9);

    addLabel(_("Frames Per Second"), 11);
    spinCtrl3 = new wxSpinCtrl(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                               wxSP_ARROW_KEYS, 1, 24, settings.video_fps);
    grid_->Add(spinCtrl3, wxGBPosition(11, 3), wxDefaultSpan, wxALIGN_CENTER_VERTICAL);
    checkBox2 = new wxCheckBox(this, wxID_ANY, _("Auto FPS"));
    grid_->Add(checkBox2, wxGBPosition(11, 5), wxDefaultSpan, wxALIGN_CENTER_VERTICAL | wxLEFT, 10);

    checkBox1->SetValue(settings.video_keepaspect);
    // Setting a check box from code raises no event, so the spinner's state must be applied by
    // hand; the same holds for the two other switch calls below.
    switchSize();

    // Label and stored value are the same number: 64, 80, 96 and so on up to 464, 26 entries. A
    // stored rate of 100 matches none and leaves the list without a selection.
    for (int rate = 64; rate <= 464; rate += 16)
        choice1->append(wxString::Format("%d", rate), rate);
    choice1->selectValue(settings.video_bitrate);

    // The pixel format is fixed: created for the record, never shown.
    auto* pixelLabel = new wxStaticText(this, wxID_ANY, _("Pixel Format") + " ");
    choice2 = new ValueChoice(this);
    const char* formats[] = {"RGB15", "RGB18", "RGB21", "RGB24"};
    for (int i = 0; i < 4; ++i)
        choice2->append(formats[i], i);
    // Selects RGB24 by its stored value 3, whatever settings.video_pixel holds, so loadOptions
    // writes 3 back.
    choice2->selectValue(3);
    choice2->Disable();
    choice2->Hide();
    pixelLabel->Hide();

    checkBox2->SetValue(settings.video_autofps);
    switchAutoFPS();
    // The quality's rule holds from the start, not only after the quality is
    // changed: two passes need 24 frames per second.
    if (settings.dpg_quality == Quality::DoublePass)
        followQuality(settings.dpg_quality.text());
    checkBox3->SetValue(settings.video_autotrack);
    switchAutoTrack();

    checkBox1->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent& e) { switchSize(&e); });
    checkBox2->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent& e) { switchAutoFPS(&e); });
    checkBox3->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent& e) { switchAutoTrack(&e); });
    spinCtrl2->Bind(wxEVT_SPINCTRL, [this](wxSpinEvent& e) { spinHeight(&e); });

    if (form == PageForm::Global)
        finishLayout();
}

void VideoPanel::switchSize(wxCommandEvent* event)
{
    handle(event, [this] { spinCtrl2->Enable(!checkBox1->GetValue()); });
}

void VideoPanel::switchAutoTrack(wxCommandEvent* event)
{
    handle(event, [this] { spinCtrl4->Enable(!checkBox3->GetValue()); });
}

void VideoPanel::switchAutoFPS(wxCommandEvent* event)
{
    handle(event, [this] { spinCtrl3->Enable(!checkBox2->GetValue()); });
}

// Remainders 1 and 15 are taken as one arrow step away from a multiple and move on in that
// direction: from 48, up gives 49 and then 64, down gives 47 and then 32. Other values go to the
// nearest multiple, with the middle rounding up: 55 becomes 48 and 56 becomes 64.
int VideoPanel::snapHeight(int value)
{
    const int r = value % 16;
    if (r == 0)
        return value;
    if (r == 1)
        return value + 15;
    if (r == 15)
        return value - 15;
    return r >= 8 ? value + 16 - r : value - r;
}

void VideoPanel::spinHeight(wxCommandEvent* event)
{
    handle(event, [this] {
        const int value = spinCtrl2->GetValue();
        // The spinner's limits 32 and 192 are themselves multiples of 16, so the clamp cannot undo
        // the snapping.
        const int snapped = std::clamp(snapHeight(value), spinCtrl2->GetMin(), spinCtrl2->GetMax());
        if (snapped != value)
            spinCtrl2->SetValue(snapped);  // SetValue raises no new change event
    });
}

// Changes nothing, so it can be asked ahead of followQuality; afterwards the spinner is at 24 or
// more and the answer is false. With Auto FPS ticked there is no fixed rate to raise, and the
// answer is false as well.
bool VideoPanel::raisesFrameRate(const std::string& quality) const
{
    return quality == "doublepass" && !checkBox2->GetValue() && spinCtrl3->GetValue() < 24;
}

void VideoPanel::followQuality(const std::string& quality)
{
    if (quality == "doublepass") {
        // The upper limit is 24 too, so under "doublepass" the spinner has 24 as its single value.
        spinCtrl3->SetRange(24, spinCtrl3->GetMax());
        if (spinCtrl3->GetValue() < 24)
            spinCtrl3->SetValue(24);
    } else {
        // Reopens the range down to 1. With Auto FPS ticked the spinner goes to 15; a fixed rate
        // stays, so 24 set by "doublepass" remains 24. The constructor skips this branch, which
        // would otherwise replace a stored rate by 15.
        spinCtrl3->SetRange(1, spinCtrl3->GetMax());
        if (checkBox2->GetValue())
            spinCtrl3->SetValue(15);
    }
}

void VideoPanel::loadOptions(Settings& settings) const
{
    settings.video_keepaspect = checkBox1->GetValue();
    settings.video_width = spinCtrl1->GetValue();
    settings.video_height = spinCtrl2->GetValue();
    // Converts the displayed number back to the stored one, the reverse of the conversion in the
    // constructor.
    settings.video_track = TrackNumbers::stored(spinCtrl4->GetValue());
    settings.video_autotrack = checkBox3->GetValue();
    // A stored rate outside the list leaves no selection: the setting keeps its value.
    if (auto rate = choice1->selectedInt())
        settings.video_bitrate = *rate;
    settings.video_autofps = checkBox2->GetValue();
    settings.video_fps = spinCtrl3->GetValue();
    settings.video_pixel = choice2->selectedInt().value_or(3);
}
