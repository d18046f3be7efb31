/*
 * Lays out the audio controls, fills them from the settings and copies them back on request. The
 * codec list drives the page: changeAudioCodec rebuilds the bit rates from the selected codec, and
 * followDPGVersion changes the codec list and then runs the same rebuild. Both read the stored
 * rates through shown_, a reference, so the settings object must outlive the page. The constructor
 * calls the handlers without an event to set the initial state, before it binds them to the
 * controls.
 */
#include "gui/options/AudioPanel.h"

#include "core/TrackNumbers.h"
#include "gui/widgets/ValueChoice.h"

#include <wx/checkbox.h>
#include <wx/spinctrl.h>

#include <string>

AudioPanel::AudioPanel(wxWindow* parent, const Settings& settings, PageForm form)
    : OptionPage(parent, form), shown_(settings)
{
    const auto flags = wxALIGN_CENTER_VERTICAL;
    addLabel(_("Audio Codec"), 1);
    choice1 = new ValueChoice(this);
    grid_->Add(choice1, wxGBPosition(1, 3), wxDefaultSpan, flags | wxEXPAND);

    addLabel(_("Audio Track"), 4);
    // The control works in shown track numbers, so the limits and the value all go through
    // TrackNumbers::shown; loadOptions converts back with stored.
    spinCtrl1 = new wxSpinCtrl(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                               wxSP_ARROW_KEYS, TrackNumbers::shown(0), TrackNumbers::shown(191),
                               TrackNumbers::shown(settings.audio_track));
    grid_->Add(spinCtrl1, wxGBPosition(4, 3), wxDefaultSpan, flags);
    checkBox3 = new wxCheckBox(this, wxID_ANY, _("Auto Audio Track"));
    grid_->Add(checkBox3, wxGBPosition(4, 5), wxDefaultSpan, flags | wxLEFT, 10);

    addLabel(_("Audio Bitrate"), 7);
    choice2 = new ValueChoice(this);
    grid_->Add(choice2, wxGBPosition(7, 3), wxDefaultSpan, flags | wxEXPAND);
    addUnit(_("kbit/s"), 7);
    checkBox1 = new wxCheckBox(this, wxID_ANY, _("Normalize Volume"));
    grid_->Add(checkBox1, wxGBPosition(7, 5), wxDefaultSpan, flags | wxLEFT, 10);

    addLabel(_("Audio Frequency"), 9);
    choice3 = new ValueChoice(this);
    grid_->Add(choice3, wxGBPosition(9, 3), wxDefaultSpan, flags | wxEXPAND);
    addUnit(_("Hz"), 9);
    checkBox2 = new wxCheckBox(this, wxID_ANY, _("Force Mono Channel"));
    grid_->Add(checkBox2, wxGBPosition(9, 5), wxDefaultSpan, flags | wxLEFT, 10);

    // The order matters: followDPGVersion relies on GSM at index 0, MP2 at 1 and OGG, if present,
    // at 2.
    choice1->append(_("GSM"), std::string("libgsm"));
    choice1->append(_("MP2"), std::string("mp2"));
    if (settings.dpg_version >= 3)
        choice1->append(_("OGG"), std::string("vorbis"));
    // The user chooses the codec among those the DPG version can carry.
    choice1->selectValue(settings.audio_codec.text());

    // This needs the codec selected above, since it fills choice2 to match.
    changeAudioCodec();

    for (int rate : {22050, 32000, 44100})
        choice3->append(wxString::Format("%d", rate), rate);
    choice3->selectValue(32000);
    choice3->Disable();

    checkBox3->SetValue(settings.audio_autotrack);
    switchAutoTrack();
    checkBox1->SetValue(settings.audio_normalize);
    checkBox2->SetValue(settings.audio_mono);
    // This comes after changeAudioCodec, which enables the box for MP2 and OGG and would undo the
    // disabling.
    if (settings.dpg_version == 0)
        checkBox2->Disable();

    checkBox3->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent& e) { switchAutoTrack(&e); });
    choice1->Bind(wxEVT_CHOICE, [this](wxCommandEvent& e) { changeAudioCodec(&e); });

    // The per-media form is finished by the derived class, once it has added its button strip.
    if (form == PageForm::Global)
        finishLayout();
}

void AudioPanel::switchAutoTrack(wxCommandEvent* event)
{
    // The track number can be edited only while automatic selection is off.
    handle(event, [this] { spinCtrl1->Enable(!checkBox3->GetValue()); });
}

void AudioPanel::changeAudioCodec(wxCommandEvent* event)
{
    handle(event, [this] {
        // The old rates belong to the previous codec, so the list is rebuilt from nothing.
        choice2->clearEntries();
        const auto codec = choice1->selectedText();
        if (!codec) {
            // No codec to follow: no rates, and nothing for loadOptions to store.
            choice2->Disable();
            return;
        }
        choice2->Enable();
        if (*codec == "libgsm") {
            // GSM has this single entry; loadOptions stores a rate for MP2 and Vorbis only, so it
            // does not reach the settings.
            choice2->append("13  ", std::string());
            choice2->SetSelection(0);
            checkBox2->Disable();
        } else if (*codec == "vorbis") {
            for (int rate : {45, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 500})
                choice2->append(wxString::Format("%d", rate), rate);
            // The selection comes from the settings, not from the list just cleared. A rate picked
            // but not yet copied into them is therefore lost when the codec or the DPG version
            // changes.
            choice2->selectValue(shown_.audio_bitrate_vorbis);
            checkBox2->Enable();
        } else {
            for (int rate : {32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384})
                choice2->append(wxString::Format("%d", rate), rate);
            choice2->selectValue(shown_.audio_bitrate_mp2);
            checkBox2->Enable();
        }
    });
}

void AudioPanel::followDPGVersion(int version)
{
    // Read before the list changes, because removing an entry can disturb the selection.
    const int remembered = choice1->GetSelection();
    if (version >= 3 && choice1->entries() < 3) {
        choice1->append(_("OGG"), std::string("vorbis"));
    } else if (version <= 2 && choice1->entries() > 2) {
        choice1->removeEntry(2);
        // GSM and MP2 keep their place; anything else becomes MP2. Going from version 4 to 2 with
        // OGG selected, remembered is 2 and index 1 is chosen.
        choice1->SetSelection(remembered == 0 || remembered == 1 ? remembered : 1);
    }
    changeAudioCodec();
    checkBox2->Enable(version != 0);
}

void AudioPanel::loadOptions(Settings& settings) const
{
    // With no codec selected (a stored codec this version cannot carry) the
    // codec and its bit rate keep their settings.
    if (auto codec = choice1->selectedText())
        settings.audio_codec = Choice<AudioCodec>(*codec);
    settings.audio_track = TrackNumbers::stored(spinCtrl1->GetValue());
    settings.audio_autotrack = checkBox3->GetValue();
    // The codec was stored first, so the rate lands in the field of the codec now selected and the
    // other codec's rate stays as it was.
    if (auto rate = choice2->selectedInt()) {
        if (settings.audio_codec == AudioCodec::Mp2)
            settings.audio_bitrate_mp2 = *rate;
        else if (settings.audio_codec == AudioCodec::Vorbis)
            settings.audio_bitrate_vorbis = *rate;
    }
    // The fallback matches the value the constructor selects, so the frequency is defined even
    // without a selection.
    settings.audio_frequency = choice3->selectedInt().value_or(32000);
    settings.audio_normalize = checkBox1->GetValue();
    settings.audio_mono = checkBox2->GetValue();
}
