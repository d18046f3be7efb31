// The option pages built in a real frame under Xvfb and driven through their
// handlers, in both forms.
#include "common/TestEnv.h"
#include "gui/GuiTest.h"
#include "gui/options/AudioPanel.h"
#include "gui/options/MediaAudioPanel.h"
#include "gui/options/MediaOtherPanel.h"
#include "gui/options/MediaSaveTarget.h"
#include "gui/options/MediaSubtitlesPanel.h"
#include "gui/options/MediaVideoPanel.h"
#include "gui/options/OptionAdaptations.h"
#include "gui/options/OtherPanel.h"
#include "gui/options/SubtitlesPanel.h"
#include "gui/options/VideoPanel.h"
#include "gui/widgets/TreeCtrlComboPopup.h"
#include "gui/widgets/ValueChoice.h"

#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/combo.h>
#include <wx/frame.h>
#include <wx/sizer.h>
#include <wx/spinctrl.h>
#include <wx/textctrl.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <set>

namespace {

using guitest::RecordingTarget;

// A shown frame holding one page; destroyed with the page at the end of the test.
class Host {
public:
    // The frame comes first because a page takes it as its parent in its own constructor, before
    // show() is called.
    Host() : frame_(new wxFrame(nullptr, wxID_ANY, "Ruvix")) {}
    ~Host()
    {
        // Deletes the page along with the frame, since a wxWidgets parent owns its children.
        // Pointers to the page are dead afterwards.
        frame_->Destroy();
        guitest::pump();
    }
    wxFrame* frame() const { return frame_; }
    // Returns the page with its own type, so a test can reach the controls and handlers of that
    // class.
    template <class Page>
    Page* show(Page* page)
    {
        auto* sizer = new wxBoxSizer(wxVERTICAL);
        sizer->Add(page, 1, wxEXPAND);
        frame_->SetSizer(sizer);
        // The client area gets the page's minimum size, without the frame's borders being taken
        // out of it.
        frame_->SetClientSize(page->GetMinSize());
        frame_->Show();
        guitest::pump();
        return page;
    }

private:
    wxFrame* frame_;
};

// Each test runs on a fresh fixture, so changes to the settings never reach the next test.
class OptionPagesTest : public ::testing::Test {
protected:
    void SetUp() override { guitest::useLanguage("en"); }
    // The settings the pages show and give back (their window's, in the program).
    Settings current = Settings::defaults();
    RecordingTarget target;
};

// Setting a checkbox from code sends no event in wxWidgets, so the handler is called by hand. The
// box is changed first, so that control and event agree when the handler looks at either.
void toggle(wxCheckBox* box, bool value, const std::function<void(wxCommandEvent*)>& handler)
{
    box->SetValue(value);
    wxCommandEvent event(wxEVT_CHECKBOX, box->GetId());
    event.SetInt(value);
    handler(&event);
}

}  // namespace

// One set of settings goes through four pages in turn. Each page is built from it and writes its
// share into the same second set, which at the end must equal the first as a whole.
TEST_F(OptionPagesTest, EachFormShowsTheSettingsItIsGivenAndGivesThemBack)
{
    testenv::TempDir folder;
    Settings shown = Settings::defaults();
    shown.dpg_version = 3;
    shown.dpg_quality = Quality::High;
    shown.video_keepaspect = false;
    // A multiple of 16 (9 x 16), so snapping the height has nothing to change.
    shown.video_height = 144;
    shown.video_track = 2;
    shown.video_autotrack = false;
    shown.video_bitrate = 320;
    shown.video_fps = 20;
    shown.video_autofps = false;
    shown.audio_codec = AudioCodec::Vorbis;
    shown.audio_track = 3;
    shown.audio_autotrack = false;
    shown.audio_bitrate_vorbis = 160;
    shown.audio_normalize = true;
    shown.audio_mono = true;
    // The subtitles track below is stored only with this source; with another one the 4 would not
    // come back.
    shown.subtitles_source = SubtitleSource::Sid;
    shown.subtitles_track = 4;
    shown.subtitles_font = "DejaVu Serif";
    shown.other_output = folder.path();
    shown.other_temporary = folder.path();
    shown.other_previewsize = 42;
    for (PageForm form : {PageForm::Global, PageForm::PerMedia}) {
        const bool media = form == PageForm::PerMedia;
        // Starts from the defaults, so a setting that no page gives back keeps its default and
        // spoils the comparison wherever the shown value differs.
        Settings back = Settings::defaults();
        {
            // The inner block ends the host, and with it the page, before the next page is built.
            Host host;
            // Both branches must have one pointer type, so the per-media page is handled through
            // the plain page's class from here on.
            auto* page = host.show(media ? new MediaVideoPanel(host.frame(), shown, target) : new VideoPanel(host.frame(), shown));
            page->loadOptions(back);
        }
        {
            Host host;
            auto* page = host.show(media ? new MediaAudioPanel(host.frame(), shown, target) : new AudioPanel(host.frame(), shown));
            page->loadOptions(back);
        }
        {
            Host host;
            auto* page = host.show(media ? new MediaSubtitlesPanel(host.frame(), shown, target)
                                         : new SubtitlesPanel(host.frame(), shown));
            page->loadOptions(back);
        }
        {
            Host host;
            auto* page = host.show(media ? new MediaOtherPanel(host.frame(), shown, target) : new OtherPanel(host.frame(), shown));
            page->loadOptions(back);
        }
        // The DPG version and quality are on the per-media MISC page only (the
        // Files page shows the global ones).
        Settings expected = shown;
        // Copying the two values over takes them out of the comparison below. The checks that
        // follow make sure the global pages left them at their defaults.
        if (!media) {
            expected.dpg_version = back.dpg_version;
            expected.dpg_quality = back.dpg_quality;
            EXPECT_EQ(back.dpg_version, Settings::defaults().dpg_version);
            EXPECT_EQ(back.dpg_quality, Settings::defaults().dpg_quality);
        }
        EXPECT_TRUE(back == expected) << (media ? "per-media form" : "global form");
    }
}

TEST_F(OptionPagesTest, HeightSnapsToMultiplesOfSixteen)
{
    Host host;
    auto* page = host.show(new VideoPanel(host.frame(), current));
    // Typed values go to the nearest multiple of 16, halves upwards: 104 is 6.5 x 16 and becomes
    // 112, while 100 becomes 96. A value one off a multiple moves a whole step away from it
    // instead, as an arrow press needs: 32 plus 1 gives 48, and 48 minus 1 gives 32.
    const std::pair<int, int> cases[] = {{100, 96}, {104, 112}, {33, 48}, {47, 32}, {177, 192},
                                         {191, 176}, {192, 192}, {40, 48}, {39, 32}, {32, 32}};
    for (auto [typed, expected] : cases) {
        // Setting the field from code does not run the handler, so it is called below with an
        // event of its own.
        page->spinCtrl2->SetValue(typed);
        wxSpinEvent event(wxEVT_SPINCTRL, page->spinCtrl2->GetId());
        page->spinHeight(&event);
        EXPECT_EQ(page->spinCtrl2->GetValue(), expected) << "typed " << typed;
    }
}

TEST_F(OptionPagesTest, VideoPageShowsAndStoresTheSettings)
{
    // This width is not kept: the page shows 256, and 256 is what it stores. The pixel setting of
    // 0 likewise comes back as 3.
    current.video_width = 100;
    current.video_pixel = 0;
    current.video_keepaspect = true;
    current.video_height = 144;
    current.video_track = 0;
    current.video_autotrack = true;
    current.video_bitrate = 288;
    Host host;
    auto* page = host.show(new VideoPanel(host.frame(), current));
    EXPECT_EQ(page->spinCtrl1->GetValue(), 256);
    // The height cannot be edited while the aspect is kept; the toggle below frees it.
    EXPECT_FALSE(page->spinCtrl2->IsEnabled());
    EXPECT_EQ(page->spinCtrl4->GetValue(), 1);
    // Automatic track selection locks the field, which still shows a track number.
    EXPECT_FALSE(page->spinCtrl4->IsEnabled());
    // 288 is the fifteenth of the 26 listed rates, counting from 0.
    EXPECT_EQ(page->choice1->GetSelection(), 14);
    EXPECT_EQ(page->choice1->GetCount(), 26u);
    EXPECT_FALSE(page->choice2->IsShown());

    toggle(page->checkBox1, false, [page](wxCommandEvent* e) { page->switchSize(e); });
    EXPECT_TRUE(page->spinCtrl2->IsEnabled());
    // 176 is 11 x 16, so it is stored as it stands.
    page->spinCtrl2->SetValue(176);
    page->loadOptions(current);
    EXPECT_EQ(current.video_width, 256);
    EXPECT_EQ(current.video_pixel, 3);
    EXPECT_EQ(current.video_height, 176);
    EXPECT_EQ(current.video_track, 0);  // shown as track 1, the player's first
    EXPECT_EQ(current.video_bitrate, 288);
    EXPECT_FALSE(current.video_keepaspect);
}

// The track fields count from 1, as Media Info does; the settings keep the
// player's numbers, which count from 0.
TEST_F(OptionPagesTest, TrackFieldsCountFromOneAndStoreThePlayersNumbers)
{
    struct Case {
        const char* page;
        // Points into the fixture's settings, the same object the pages read and write, so one
        // pointer serves to prepare the value and to check it.
        int* setting;
        int stored, shown, typed, storedAfter, lowest, highest;
    };
    // In the third row a stored 128 shows as 129; typing 130 then stores 129. The last two columns
    // are the limits of the field itself, in the numbers the user sees.
    const Case cases[] = {
        {"video", &current.video_track, 0, 1, 2, 1, 1, 256},
        {"audio", &current.audio_track, 1, 2, 1, 0, 1, 192},
        {"audio", &current.audio_track, 128, 129, 130, 129, 1, 192},
        {"subtitles", &current.subtitles_track, 0, 1, 3, 2, 1, 32},
    };
    for (const Case& c : cases) {
        *c.setting = c.stored;
        // Needed by the subtitles row, whose track is stored only with this source. The other
        // pages are not concerned.
        current.subtitles_source = SubtitleSource::Sid;
        Host host;
        wxSpinCtrl* field = nullptr;
        // The three pages have different classes, so the field and the loading step are kept in a
        // common form for the checks after the branches.
        std::function<void()> load;
        if (std::string(c.page) == "video") {
            auto* page = host.show(new VideoPanel(host.frame(), current));
            field = page->spinCtrl4;
            // The page pointer is captured by value because the variable ends with this branch;
            // the window itself lives until the host goes.
            load = [this, page] { page->loadOptions(current); };
        } else if (std::string(c.page) == "audio") {
            auto* page = host.show(new AudioPanel(host.frame(), current));
            field = page->spinCtrl1;
            load = [this, page] { page->loadOptions(current); };
        } else {
            auto* page = host.show(new SubtitlesPanel(host.frame(), current));
            field = page->spinCtrl1;
            load = [this, page] { page->loadOptions(current); };
        }
        EXPECT_EQ(field->GetValue(), c.shown) << c.page << " " << c.stored;
        EXPECT_EQ(field->GetMin(), c.lowest) << c.page;
        EXPECT_EQ(field->GetMax(), c.highest) << c.page;
        field->SetValue(c.typed);
        load();
        EXPECT_EQ(*c.setting, c.storedAfter) << c.page << " " << c.typed;
    }
}

// A rate missing from the list selects nothing, and loading with nothing selected must leave the
// setting alone instead of replacing it with a listed rate.
TEST_F(OptionPagesTest, UnlistedBitrateKeepsItsSetting)
{
    current.video_bitrate = 300;
    Host host;
    auto* page = host.show(new VideoPanel(host.frame(), current));
    EXPECT_EQ(page->choice1->GetSelection(), wxNOT_FOUND);
    page->loadOptions(current);
    EXPECT_EQ(current.video_bitrate, 300);
}

TEST_F(OptionPagesTest, OggAppearsAndLeavesWithTheVersion)
{
    current.dpg_version = 4;
    current.audio_codec = AudioCodec::Vorbis;
    // The rate that has to appear once the codec falls back from Vorbis to MP2.
    current.audio_bitrate_mp2 = 160;
    Host host;
    auto* audio = host.show(new AudioPanel(host.frame(), current));
    // A child of the frame that lives on the stack. It has to be declared after the host: it is
    // then destroyed first and takes itself off the frame, which would otherwise delete it as
    // well.
    OtherPanel other(host.frame(), current);
    ASSERT_EQ(audio->choice1->GetCount(), 3u);
    EXPECT_EQ(audio->choice1->GetSelection(), 2);
    EXPECT_TRUE(audio->choice1->IsEnabled()) << "the codec is the user's choice";

    // Version 1 has no Vorbis: the third item goes, the selection moves to MP2 (item 1), and the
    // second list is refilled with MP2's 14 rates at that codec's own setting.
    OptionAdaptations::changeDPGLevel(1, *audio, other);
    EXPECT_EQ(audio->choice1->GetCount(), 2u);
    EXPECT_EQ(audio->choice1->GetSelection(), 1);
    EXPECT_EQ(audio->choice2->GetCount(), 14u);
    EXPECT_EQ(audio->choice2->GetStringSelection(), "160");
    EXPECT_FALSE(other.thumbnail->IsEnabled());

    // The third item returns, but the earlier choice does not: MP2 stays selected, and it is what
    // loadOptions stores at the end.
    OptionAdaptations::changeDPGLevel(3, *audio, other);
    EXPECT_EQ(audio->choice1->GetCount(), 3u);
    EXPECT_EQ(audio->choice1->GetSelection(), 1);
    OptionAdaptations::changeDPGLevel(4, *audio, other);
    EXPECT_TRUE(other.thumbnail->IsEnabled());
    audio->loadOptions(current);
    EXPECT_EQ(current.audio_codec.text(), "mp2");
}

// Goes through the codecs as a user would and checks what follows from each: the number of
// bitrates offered, the mono box and the stored name.
TEST_F(OptionPagesTest, TheUserChoosesTheAudioCodec)
{
    current.dpg_version = 4;
    current.audio_codec = AudioCodec::Mp2;
    current.audio_bitrate_vorbis = 192;
    Host host;
    auto* audio = host.show(new AudioPanel(host.frame(), current));
    // The items are 0 for GSM, 1 for MP2 and 2 for Vorbis. MP2 is where the page starts, so it is
    // tried last, which makes each step a real change.
    const struct {
        int item;
        const char* codec;
        unsigned rates;
        bool mono;
    } choices[] = {{0, "libgsm", 1, false}, {2, "vorbis", 12, true}, {1, "mp2", 14, true}};
    for (const auto& c : choices) {
        // As a user's choice arrives: the selection, then the choice event.
        audio->choice1->SetSelection(c.item);
        wxCommandEvent event(wxEVT_CHOICE, audio->choice1->GetId());
        event.SetEventObject(audio->choice1);
        event.SetInt(c.item);
        // Sent through the control's event handling instead of calling a handler, so the binding
        // between control and page is tested too.
        audio->choice1->ProcessWindowEvent(event);
        EXPECT_EQ(audio->choice2->GetCount(), c.rates) << c.codec;
        EXPECT_EQ(audio->checkBox2->IsEnabled(), c.mono) << c.codec;
        audio->loadOptions(current);
        EXPECT_EQ(current.audio_codec.text(), c.codec);
    }
    // Each codec has its own bitrate setting. Going from MP2 back to Vorbis must bring up the 192
    // set at the start, not the MP2 rate.
    audio->choice1->SetSelection(2);
    wxCommandEvent event(wxEVT_CHOICE, audio->choice1->GetId());
    audio->choice1->ProcessWindowEvent(event);
    EXPECT_EQ(audio->choice2->GetStringSelection(), "192");
}

TEST_F(OptionPagesTest, ForceMonoFollowsCodecAndVersion)
{
    struct Case {
        int version;
        const char* codec;
        bool monoEnabled;
    };
    // When a page is built, codec and version both count: GSM keeps the box disabled even with
    // version 2, and version 0 does so even with MP2.
    for (const Case c : {Case{2, "libgsm", false}, Case{2, "mp2", true}, Case{0, "mp2", false},
                         Case{4, "vorbis", true}, Case{0, "libgsm", false}}) {
        current.dpg_version = c.version;
        current.audio_codec = Choice<AudioCodec>(c.codec);
        Host host;
        auto* audio = host.show(new AudioPanel(host.frame(), current));
        EXPECT_EQ(audio->checkBox2->IsEnabled(), c.monoEnabled) << c.version << " " << c.codec;
    }
    // After a version change: enabled for every version but 0, GSM included.
    current.dpg_version = 2;
    // By the first row above, the box starts out disabled with this codec and version 2, so the
    // change to version 3 is what enables it.
    current.audio_codec = AudioCodec::Libgsm;
    current.audio_mono = true;
    // A rate for a codec that is not selected; loading the page must leave it as it is.
    current.audio_bitrate_mp2 = 64;
    Host host;
    auto* audio = host.show(new AudioPanel(host.frame(), current));
    OtherPanel other(host.frame(), current);
    OptionAdaptations::changeDPGLevel(3, *audio, other);
    EXPECT_TRUE(audio->checkBox2->IsEnabled());
    // Version 0 disables the box again but leaves its tick, which is why the mono setting survives
    // the loading below.
    OptionAdaptations::changeDPGLevel(0, *audio, other);
    EXPECT_FALSE(audio->checkBox2->IsEnabled());
    audio->loadOptions(current);
    EXPECT_TRUE(current.audio_mono);  // stored although disabled
    EXPECT_EQ(current.audio_codec.text(), "libgsm");
    EXPECT_EQ(current.audio_bitrate_mp2, 64);
    EXPECT_EQ(current.audio_frequency, 32000);
}

TEST_F(OptionPagesTest, SubtitleControlsFollowTheSource)
{
    Host host;
    auto* page = host.show(new SubtitlesPanel(host.frame(), current));
    // The encoding column below depends on iconv: without it the encoding field stays disabled
    // whatever the source is.
    ASSERT_TRUE(page->iconvFound);
    struct Row {
        const char* source;
        bool track, file, font, encoding;
    };
    // Only "sid" opens the track and only "file" opens the file field with its button. Font and
    // encoding are open for each source except "disable".
    for (const Row r : {Row{"auto", false, false, true, true}, Row{"sid", true, false, true, true},
                        Row{"file", false, true, true, true}, Row{"disable", false, false, false, false}}) {
        // The handler goes by the selected source, so the selection has to be made before it is
        // called.
        page->choice2->selectValue(std::string(r.source));
        wxCommandEvent event(wxEVT_CHOICE, page->choice2->GetId());
        page->changeSubsSource(&event);
        EXPECT_EQ(page->spinCtrl1->IsEnabled(), r.track) << r.source;
        EXPECT_EQ(page->textCtrl1->IsEnabled(), r.file) << r.source;
        EXPECT_EQ(page->button1->IsEnabled(), r.file) << r.source;
        EXPECT_EQ(page->textCtrl2->IsEnabled(), r.font) << r.source;
        EXPECT_EQ(page->button2->IsEnabled(), r.font) << r.source;
        EXPECT_EQ(page->choice1->IsEnabled(), r.encoding) << r.source;
    }
}

TEST_F(OptionPagesTest, EveryPageInBothForms)
{
    current.dpg_version = 4;
    for (bool media : {false, true}) {
        // A new host for each form, so the first page is gone before the second is built.
        Host host;
        wxWindow* page = nullptr;
        if (media)
            page = host.show(new MediaOtherPanel(host.frame(), current, target));
        else
            page = host.show(new OtherPanel(host.frame(), current));
        // A page whose controls were never laid out would report a much smaller minimum width.
        EXPECT_GT(page->GetMinSize().x, 200);
    }
}

namespace {

// A press of the left button on the middle of an item's label.
void clickLabel(TreeCtrlComboPopup& popup, const wxTreeItemId& item)
{
    // wxTreeCtrl gives no rectangle for an item that is scrolled out of sight or inside a closed
    // branch, so the item is brought into view first.
    popup.tree->EnsureVisible(item);
    guitest::pump();
    wxRect rect;
    // The last argument asks for the label alone, without the rest of the row. A failed ASSERT
    // leaves only this helper; the calling test goes on.
    ASSERT_TRUE(popup.tree->GetBoundingRect(item, rect, true));
    wxMouseEvent press(wxEVT_LEFT_DOWN);
    // Half the width and height are added to the corner: a label at x 40 that is 60 wide is
    // pressed at x 70.
    press.SetPosition(rect.GetPosition() + wxPoint(rect.width / 2, rect.height / 2));
    // The event goes straight to the popup's handler, so the test does not depend on the real
    // mouse pointer.
    popup.OnLeftDown(press);
}

// Searches only the direct children of the root. Gives an invalid item when no text matches, so
// callers must check IsOk().
wxTreeItemId topLevel(wxTreeCtrl* tree, const wxString& text)
{
    // Holds the place in the list between GetFirstChild and GetNextChild, so the same variable
    // must be passed to both.
    wxTreeItemIdValue cookie;
    for (auto item = tree->GetFirstChild(tree->GetRootItem(), cookie); item.IsOk();
         item = tree->GetNextChild(tree->GetRootItem(), cookie))
        if (tree->GetItemText(item) == text)
            return item;
    return {};
}

}  // namespace

// Presses a heading, then a leaf, in the drop-down. The first may only open its branch; the second
// must reach the field and, through loadOptions, the settings.
TEST_F(OptionPagesTest, EncodingTreeHeadingsNeverBecomeTheValue)
{
    current.subtitles_encoding = "utf-8";  // not listed in this case: kept as typed
    Host host;
    auto* page = host.show(new SubtitlesPanel(host.frame(), current));
    // The popup is reached through the page and used by reference, so it must not be touched once
    // the host is gone.
    TreeCtrlComboPopup& popup = *page->treeCtrlCombo;
    EXPECT_EQ(page->choice1->GetValue(), "utf-8");
    EXPECT_EQ(popup.GetControl(), popup.tree);

    // The common encodings come first, as leaves.
    wxTreeItemIdValue cookie;
    const wxTreeItemId first = popup.tree->GetFirstChild(popup.tree->GetRootItem(), cookie);
    EXPECT_EQ(popup.tree->GetItemText(first), "UTF-8");
    EXPECT_FALSE(popup.tree->ItemHasChildren(first));

    page->choice1->ShowPopup();
    guitest::pump();
    const wxTreeItemId heading = topLevel(popup.tree, "C");
    ASSERT_TRUE(heading.IsOk());
    // The press opens the branch and leaves the popup's value unset, so closing the list has
    // nothing to copy into the field.
    clickLabel(popup, heading);
    guitest::pump();
    EXPECT_TRUE(popup.tree->IsExpanded(heading));
    EXPECT_FALSE(popup.value.IsOk());
    // Closing the drop-down without a choice keeps the field's text.
    page->choice1->HidePopup();
    guitest::pump();
    EXPECT_EQ(page->choice1->GetValue(), "utf-8");

    page->choice1->ShowPopup();
    guitest::pump();
    wxTreeItemIdValue childCookie;
    // The heading found before the list was closed is used again here, so the tree must keep its
    // items between two openings.
    const wxTreeItemId leaf = popup.tree->GetFirstChild(heading, childCookie);
    // Read before the press, so the field is compared with the label that was on the leaf when it
    // was chosen.
    const wxString leafText = popup.tree->GetItemText(leaf);
    clickLabel(popup, leaf);
    guitest::pump();
    EXPECT_EQ(page->choice1->GetValue(), leafText);
    page->loadOptions(current);
    EXPECT_EQ(current.subtitles_encoding, leafText.utf8_string());

    // Typing finds the first leaf with those letters; a heading is never chosen.
    EXPECT_EQ(popup.tree->GetItemText(popup.findLeaf("iso-8859-1")), "ISO-8859-1");
    // The same rule without the mouse: choose() turns a heading down and says so with false.
    EXPECT_FALSE(popup.choose(heading));
}

TEST_F(OptionPagesTest, WithoutIconvTheEncodingStaysEmptyAndDisabled)
{
    // A copy is kept because the text getenv returns may change with the setenv below. PATH must
    // be set, as a null pointer cannot become a string.
    const std::string path = getenv("PATH");
    testenv::TempDir empty;
    // With an empty folder as the whole search path, iconv cannot be found while the page is being
    // built.
    setenv("PATH", empty.path().c_str(), 1);
    current.subtitles_source = SubtitleSource::Disable;
    current.subtitles_encoding = "CP1252";
    Host host;
    auto* page = host.show(new SubtitlesPanel(host.frame(), current));
    // Put back right after the page is built and before the first check, so that later tests find
    // their programs again.
    setenv("PATH", path.c_str(), 1);
    EXPECT_FALSE(page->iconvFound);
    // With iconv this source would enable the encoding field, so the change shows that its absence
    // weighs more than the source.
    page->choice2->selectValue(std::string("auto"));
    page->changeSubsSource();
    EXPECT_FALSE(page->choice1->IsEnabled());
    EXPECT_EQ(page->choice1->GetValue(), "");
    // The stored CP1252 gives way to the empty field; the earlier encoding is not kept.
    page->loadOptions(current);
    EXPECT_EQ(current.subtitles_encoding, "");
}

TEST_F(OptionPagesTest, SubtitlesFileMustBeReadable)
{
    testenv::TempDir dir;
    current.subtitles_source = SubtitleSource::File;
    current.subtitles_file = "";
    current.subtitles_track = 7;
    Host host;
    auto* page = host.show(new SubtitlesPanel(host.frame(), current));
    // An empty name with the "file" source makes loadOptions fail, and the message is the one
    // given to the user.
    EXPECT_EQ(testenv::errorOf([&] { page->loadOptions(current); }), "The subtitles file cannot be read.");
    // A real file in the temporary folder: the same page, with only its fields changed, now loads
    // without an error.
    testenv::writeFile(dir.file("a.srt"), "1\n");
    page->textCtrl1->SetValue(dir.file("a.srt"));
    // Differs from the stored 7 on purpose, so the last check can tell whether the field was
    // copied.
    page->spinCtrl1->SetValue(3);
    page->loadOptions(current);
    EXPECT_EQ(current.subtitles_file, dir.file("a.srt"));
    EXPECT_EQ(current.subtitles_track, 7);  // only stored with the "sid" source
}

TEST_F(OptionPagesTest, LabelsCarryMnemonicsThatReachTheirControls)
{
    Host host;
    auto* page = host.show(new VideoPanel(host.frame(), current));
    EXPECT_EQ(page->mnemonicTarget('w'), page->spinCtrl1);
    // Asked with a capital letter, while the other lookups use small ones: the case makes no
    // difference.
    EXPECT_EQ(page->mnemonicTarget('H'), page->spinCtrl2);
    EXPECT_EQ(page->mnemonicTarget('v'), page->spinCtrl4);  // "Video Track"
    EXPECT_EQ(page->mnemonicTarget('i'), page->choice1);    // "Video Bitrate": V is taken
    // In wxWidgets the ampersand marks the letter that follows it as the mnemonic, here K.
    EXPECT_EQ(page->checkBox1->GetLabel(), "&Keep Aspect");
    // Every letter leads to one control only.
    std::set<wxWindow*> targets;
    // Letters that lead somewhere are counted here and their controls gathered in the set, which
    // holds each one once. Nine letters leading to eight controls would give 8 against 9 and fail.
    int marked = 0;
    for (wxChar c = 'a'; c <= 'z'; ++c)
        if (wxWindow* target = page->mnemonicTarget(c)) {
            ++marked;
            targets.insert(target);
        }
    EXPECT_EQ(static_cast<int>(targets.size()), marked);
    // Guards against an empty success: with no mnemonics at all, the comparison above would pass
    // as 0 against 0.
    EXPECT_GE(marked, 8);
}
