// The MISC pages (checks, version and quality on the per-media form, reset),
// the Save/Cancel strip, the Add DVD / Add VCD dialogs and the font chooser,
// driven through their handlers in real windows under Xvfb.
#include "common/TestEnv.h"
#include "core/ConfigurationManager.h"
#include "core/Paths.h"
#include "gui/AddDvdDialog.h"
#include "gui/AddVcdDialog.h"
#include "gui/GuiTest.h"
#include "gui/options/MediaAudioPanel.h"
#include "gui/options/MediaOtherPanel.h"
#include "gui/options/MediaSaveTarget.h"
#include "gui/options/MediaSubtitlesPanel.h"
#include "gui/options/MediaVideoPanel.h"
#include "gui/options/OtherPanel.h"
#include "gui/widgets/CustomFontSelector.h"
#include "gui/widgets/ValueChoice.h"

#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/frame.h>
#include <wx/listbox.h>
#include <wx/notebook.h>
#include <wx/sizer.h>
#include <wx/spinctrl.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <filesystem>

namespace {

using guitest::RecordingTarget;

// A shown frame with a book of pages, as the windows hold them.
class BookHost {
public:
    // The frame has to exist before the book that takes it as parent. Members are built in
    // declaration order, so frame must stay declared ahead of book.
    BookHost() : frame(new wxFrame(nullptr, wxID_ANY, "Ruvix")), book(new wxNotebook(frame, wxID_ANY))
    {
        auto* sizer = new wxBoxSizer(wxVERTICAL);
        sizer->Add(book, 1, wxEXPAND);
        frame->SetSizer(sizer);
    }
    // Destroy on a shown frame only queues it for deletion, and the event loop does the rest.
    // Pumping here lets the frame and its pages go while the fixture's settings and target, which
    // the pages were given, still exist.
    ~BookHost()
    {
        frame->Destroy();
        guitest::pump();
    }
    // The page must have been created with this host's book as its parent. The same pointer comes
    // back with its own type, so a test can reach the page's fields; the window tree owns it and
    // the test must not delete it.
    template <class Page>
    Page* add(Page* page)
    {
        book->AddPage(page, "PAGE");
        // The frame is fitted again after each page, since a later page may need more room.
        // Pumping then delivers the size events, so positions read by a test come from a finished
        // layout.
        frame->Fit();
        frame->Show();
        guitest::pump();
        return page;
    }
    wxFrame* frame;
    wxNotebook* book;
};

// GoogleTest builds a new fixture for each test, so changes to the settings, the press counts and
// the folder do not carry over. A BookHost local to a test body is gone before these members are.
class MiscPage : public ::testing::Test {
protected:
    // The language outlives a single test and applies to what is built next, so it is set before
    // any page exists; the tests compare English messages.
    void SetUp() override { guitest::useLanguage("en"); }
    // The settings the pages show and give back (their window's, in the program).
    Settings current = Settings::defaults();
    RecordingTarget target;
    testenv::TempDir dir;
};

// Selects a value and then calls the page's handler directly with a hand-made event. The fatal
// assertion leaves only this helper: if the value is not on offer, the handler is not called, but
// the calling test goes on.
void choose(ValueChoice* choice, const ValueChoice::Value& value, const std::function<void(wxCommandEvent*)>& handler)
{
    ASSERT_TRUE(choice->selectValue(value));
    wxCommandEvent event(wxEVT_CHOICE, choice->GetId());
    handler(&event);
}

// ProcessEvent runs the handlers before it returns, so results can be checked on the next line.
// The button is dereferenced unchecked, so a lookup that finds nothing must not be passed in.
void press(wxWindow* button)
{
    wxCommandEvent event(wxEVT_BUTTON, button->GetId());
    event.SetEventObject(button);
    button->GetEventHandler()->ProcessEvent(event);
}

}  // namespace

TEST_F(MiscPage, ChecksFoldersForEncodingButNotForPreview)
{
    BookHost host;
    auto* page = host.add(new OtherPanel(host.book, current));
    page->outputFolder->SetValue("");
    page->temporaryFolder->SetValue(dir.path());
    // A disc source has no folder of its own to write beside, so one in the list is enough to
    // demand an output folder, even though the file listed first would do without.
    const std::vector<Source> dvd{Source::parse(dir.file("a.avi")), Source::parse("dvd://1 -dvd-device /dev/dvd")};
    EXPECT_EQ(testenv::errorOf([&] { page->loadOptions(current, &dvd); }),
              "If you want to encode from DVD or VCD you need to select an output folder in \"MISC\".");
    // Without a list of sources the empty output folder is accepted, because there is nothing to
    // derive a folder from.
    EXPECT_EQ(testenv::errorOf([&] { page->loadOptions(current); }), "(no error)");
    // With no output folder chosen, the folder of the source itself is tested:
    // /no/such/folder/a.avi leads to /no/such/folder.
    const std::vector<Source> missing{Source::parse("/no/such/folder/a.avi")};
    EXPECT_EQ(testenv::errorOf([&] { page->loadOptions(current, &missing); }),
              "The folder /no/such/folder cannot be written. Please select an output folder in \"MISC\".");
    // The file a.avi is never created; only its folder has to be writable for this check.
    const std::vector<Source> fine{Source::parse(dir.file("a.avi"))};
    EXPECT_EQ(testenv::errorOf([&] { page->loadOptions(current, &fine); }), "(no error)");

    // A folder that was typed in is tested even without a list of sources, unlike an empty field.
    page->outputFolder->SetValue(dir.file("missing"));
    EXPECT_EQ(testenv::errorOf([&] { page->loadOptions(current); }),
              "The output folder cannot be written. Please select another one.");
    EXPECT_EQ(current.other_output, dir.file("missing"));  // set before it is checked
    // The output folder has to pass first, or its message would hide the one about the temporary
    // folder. The new temporary path names no existing folder.
    page->outputFolder->SetValue(dir.path());
    page->temporaryFolder->SetValue(dir.file("a.avi"));
    EXPECT_EQ(testenv::errorOf([&] { page->loadOptions(current); }),
              "The temporary folder cannot be written. Please select another one.");
}

TEST_F(MiscPage, ThumbnailIsCheckedWithTheThumbnailReaderEvenWhenDisabled)
{
    current.dpg_version = 2;
    // A writable temporary folder keeps the folder checks quiet, so the errors below come from the
    // thumbnail alone.
    current.other_temporary = dir.path();
    BookHost host;
    auto* page = host.add(new OtherPanel(host.book, current));
    EXPECT_FALSE(page->thumbnail->IsEnabled());
    EXPECT_FALSE(page->thumbnailButton->IsEnabled());
    page->thumbnail->SetValue(dir.file("none.png"));
    EXPECT_EQ(testenv::errorOf([&] { page->loadOptions(current); }), "The thumbnail file cannot be read.");
    testenv::writeFile(dir.file("notes.txt"), "just text\n");
    page->thumbnail->SetValue(dir.file("notes.txt"));
    EXPECT_EQ(testenv::errorOf([&] { page->loadOptions(current); }), "The thumbnail file has an unknown format.");
    // ffmpeg draws a single red frame of 64x48 as a real PNG, so the test needs that program but
    // no image file of its own.
    testenv::ffmpeg({"-f", "lavfi", "-i", "color=red:s=64x48", "-frames:v", "1", dir.file("t.png")});
    page->thumbnail->SetValue(dir.file("t.png"));
    page->previewSize->SetValue(42);
    EXPECT_EQ(testenv::errorOf([&] { page->loadOptions(current); }), "(no error)");
    EXPECT_EQ(current.other_thumbnail, dir.file("t.png"));
    EXPECT_EQ(current.other_previewsize, 42);
    // Out-of-range numbers are pulled to the nearest limit instead of being refused: 0 becomes 1
    // and 100000 becomes 9999.
    page->previewSize->SetValue(0);
    EXPECT_EQ(page->previewSize->GetValue(), 1);
    page->previewSize->SetValue(100000);
    EXPECT_EQ(page->previewSize->GetValue(), 9999);
}

TEST_F(MiscPage, PickersFillTheFieldsOnOkOnly)
{
    BookHost host;
    auto* page = host.add(new OtherPanel(host.book, current));
    page->outputFolder->SetValue("/srv/videos/out");
    // Each inner list answers one chooser, in order: the first picks the folder, the empty second
    // one stands for a cancel.
    guitest::ChooserAnswers answers({{dir.path()}, {}});
    page->selectOuputDir();
    EXPECT_EQ(page->outputFolder->GetValue(), dir.path());
    page->selectThumbnail();  // cancelled
    ASSERT_EQ(answers.requests().size(), 2u);
    EXPECT_EQ(answers.requests()[0].title, "Select the ouput folder");
    // The chooser starts in the parent of the path in the field, so /srv/videos/out opens
    // /srv/videos.
    EXPECT_EQ(answers.requests()[0].folder, "/srv/videos");
    EXPECT_EQ(answers.requests()[1].title, "Select a thumbnail file");
    EXPECT_EQ(page->thumbnail->GetValue(), "");
}

TEST_F(MiscPage, PerMediaVersionAndQualityAdaptTheSiblingPages)
{
    current.dpg_version = 4;
    current.audio_codec = AudioCodec::Vorbis;
    current.video_autofps = false;
    current.video_fps = 15;
    current.dpg_quality = Quality::Normal;
    BookHost host;
    auto* video = host.add(new MediaVideoPanel(host.book, current, target));
    auto* audio = host.add(new MediaAudioPanel(host.book, current, target));
    auto* misc = host.add(new MediaOtherPanel(host.book, current, target));
    misc->adaptSiblings(*audio, *video);  // as the per-media window links them

    // Going from version 4 to 2 leaves two audio codecs with the second selected. Version 3 then
    // offers three, and the selection stays at index 1.
    choose(misc->versionChoice, 2, [misc](wxCommandEvent* e) { misc->changeDPGLevel(e); });
    EXPECT_EQ(audio->choice1->GetCount(), 2u);
    EXPECT_EQ(audio->choice1->GetSelection(), 1);
    EXPECT_FALSE(misc->thumbnail->IsEnabled());
    choose(misc->versionChoice, 3, [misc](wxCommandEvent* e) { misc->changeDPGLevel(e); });
    EXPECT_EQ(audio->choice1->GetCount(), 3u);
    EXPECT_EQ(audio->choice1->GetSelection(), 1);

    {
        guitest::ModalAnswers answers({guitest::ModalAnswers::press(wxID_OK)});
        // The rate of 15 is below the minimum of 24 for this quality, so the handler warns, raises
        // the value and raises the field's lower limit with it. That is why typing 10 afterwards
        // still gives 24.
        choose(misc->qualityChoice, std::string("doublepass"), [misc](wxCommandEvent* e) { misc->changeQuality(e); });
        ASSERT_EQ(answers.seen().size(), 1u);
        EXPECT_EQ(answers.seen()[0].title, "WARNING");
        EXPECT_EQ(answers.seen()[0].message,
                  "With extra high quality, the video FPS cannot be lower than 24. Raising video FPS to 24.");
    }
    EXPECT_EQ(video->spinCtrl3->GetValue(), 24);
    EXPECT_EQ(video->spinCtrl3->GetMin(), 24);
    video->spinCtrl3->SetValue(10);
    EXPECT_EQ(video->spinCtrl3->GetValue(), 24);
    {
        // With no answers prepared, a dialog would be cancelled but still recorded, so an empty
        // list proves that none opened.
        guitest::ModalAnswers none;
        choose(misc->qualityChoice, std::string("normal"), [misc](wxCommandEvent* e) { misc->changeQuality(e); });
        EXPECT_TRUE(none.seen().empty());
    }
    // Leaving the high quality lowers the limit to 1 again but does not bring back the old rate;
    // 24 stays.
    EXPECT_EQ(video->spinCtrl3->GetMin(), 1);
    EXPECT_EQ(video->spinCtrl3->GetValue(), 24);
    video->checkBox2->SetValue(true);
    {
        guitest::ModalAnswers none;
        choose(misc->qualityChoice, std::string("doublepass"), [misc](wxCommandEvent* e) { misc->changeQuality(e); });
        choose(misc->qualityChoice, std::string("high"), [misc](wxCommandEvent* e) { misc->changeQuality(e); });
        EXPECT_TRUE(none.seen().empty());  // no warning with Auto FPS
    }
    // With Auto FPS on, the field ends at 15 again, the rate the settings held at the start, and
    // not at the raised 24.
    EXPECT_EQ(video->spinCtrl3->GetValue(), 15);

    // loadOptions also checks the folders, so a writable temporary folder is needed before the
    // choices can be read back.
    misc->temporaryFolder->SetValue(dir.path());
    misc->loadOptions(current);
    EXPECT_EQ(current.dpg_version, 3);
    EXPECT_EQ(current.dpg_quality.text(), "high");
}

TEST_F(MiscPage, SaveAndCancelReachTheWindowAndStripsLineUp)
{
    BookHost host;
    auto* video = host.add(new MediaVideoPanel(host.book, current, target));
    auto* audio = host.add(new MediaAudioPanel(host.book, current, target));
    auto* subtitles = host.add(new MediaSubtitlesPanel(host.book, current, target));
    auto* misc = host.add(new MediaOtherPanel(host.book, current, target));
    // Every page has its own buttons with these same identifiers, so the search is limited to one
    // page. Saving from one page and cancelling from another shows that both reach the shared
    // target.
    press(wxWindow::FindWindowById(wxID_SAVE, audio));
    press(wxWindow::FindWindowById(wxID_CANCEL, misc));
    EXPECT_EQ(target.saves, 1);
    EXPECT_EQ(target.cancels, 1);

    const std::vector<OptionPage*> pages{video, audio, subtitles, misc};
    int lowest = 0;
    // The largest of the four values is given to all pages: 210, 340, 180 and 260 would all become
    // 340.
    for (OptionPage* page : pages)
        lowest = std::max(lowest, page->getPanelButtonsHeigh());
    // Guards the comparison below, which four pages all reporting zero would pass as well.
    EXPECT_GT(lowest, 100);
    for (OptionPage* page : pages)
        page->setPanelButtonsHeigh(lowest);
    for (OptionPage* page : pages)
        EXPECT_EQ(page->getPanelButtonsHeigh(), lowest);
}

TEST_F(MiscPage, ResetAsksFirstAndNoChangesNothing)
{
    // The file must exist beforehand, or its absence after the reset would prove nothing.
    ConfigurationManager::saveConfiguration(current);
    const std::string config = Paths::userConfigFile();
    ASSERT_TRUE(std::filesystem::exists(config));
    // BookHost does not fit here: closing the frame already destroys it, and the host's destructor
    // would then use it a second time.
    auto* main = new wxFrame(nullptr, wxID_ANY, "Ruvix");
    auto* page = new OtherPanel(main, current);
    // What the main window does after a reset: a restart is asked for and it closes.
    bool restart = false;
    page->afterReset = [&restart, main] {
        restart = true;
        main->Close();
    };
    main->Show();
    {
        guitest::ModalAnswers answers({guitest::ModalAnswers::press(wxID_NO)});
        press(page->resetButton);
        ASSERT_EQ(answers.seen().size(), 1u);
        EXPECT_EQ(answers.seen()[0].title, "QUESTION");
    }
    EXPECT_TRUE(std::filesystem::exists(config));
    EXPECT_FALSE(restart);
    {
        guitest::ModalAnswers answers({guitest::ModalAnswers::press(wxID_YES)});
        press(page->resetButton);
    }
    // The closed frame is deleted while events are pumped, so neither main nor page may be used
    // from here on. Only the file and the local flag are checked.
    guitest::pump();
    EXPECT_FALSE(std::filesystem::exists(config));
    EXPECT_TRUE(restart);
    guitest::pump();
}

TEST_F(MiscPage, AddDvdChecksChaptersAndDeviceAndStoresTheDeviceOnOkOnly)
{
    current.dpg_dvddevice = "/dev/dvd";
    {
        // The dialog is shown without a modal loop, so the test keeps control and can call its
        // handlers one after another. The device setting is handed over for the dialog to update
        // on OK.
        auto* dialog = new AddDvdDialog(nullptr, current.dpg_dvddevice);
        dialog->Show();
        EXPECT_EQ(dialog->device->GetValue(), "/dev/dvd");
        EXPECT_FALSE(dialog->firstChapter->IsEnabled());
        EXPECT_EQ(dialog->getChapter(), "");
        dialog->device->SetValue("/dev/sr1");
        press(wxWindow::FindWindowById(wxID_CANCEL, dialog));
        EXPECT_FALSE(dialog->IsShown());
        EXPECT_EQ(current.dpg_dvddevice, "/dev/dvd");
        dialog->Destroy();
    }
    auto* dialog = new AddDvdDialog(nullptr, current.dpg_dvddevice);
    dialog->Show();
    dialog->filterChapters->SetValue(true);
    dialog->switchChapters();
    EXPECT_TRUE(dialog->firstChapter->IsEnabled());
    // First 6 and last 5 are in the wrong order, so OK is refused. The chapters are reported
    // before the device, and the setting stays untouched.
    dialog->firstChapter->SetValue(6);
    dialog->lastChapter->SetValue(5);
    dialog->track->SetValue(3);
    dialog->device->SetValue("  /dev/sr1 ");
    {
        guitest::ModalAnswers answers({guitest::ModalAnswers::press(wxID_OK)});
        dialog->OnOK();
        ASSERT_EQ(answers.seen().size(), 1u);
        EXPECT_EQ(answers.seen()[0].title, "ERROR");
        EXPECT_EQ(answers.seen()[0].message, "The last chapter cannot be lower than the first.");
    }
    EXPECT_TRUE(dialog->IsShown());
    EXPECT_EQ(current.dpg_dvddevice, "/dev/dvd");
    // Blanks around a device are dropped, but one inside the path is refused. The chapters are now
    // 6 to 6, so the check gets as far as the device.
    dialog->device->SetValue("/media/my disc");
    dialog->lastChapter->SetValue(6);
    {
        guitest::ModalAnswers answers({guitest::ModalAnswers::press(wxID_OK)});
        dialog->OnOK();
        ASSERT_EQ(answers.seen().size(), 1u);
        EXPECT_EQ(answers.seen()[0].message, "The device cannot contain blanks.");
    }
    // Only blanks leave nothing after trimming, which counts as no device at all.
    dialog->device->SetValue("   ");
    {
        guitest::ModalAnswers answers({guitest::ModalAnswers::press(wxID_OK)});
        dialog->OnOK();
        ASSERT_EQ(answers.seen().size(), 1u);
        EXPECT_EQ(answers.seen()[0].message, "Please enter the device of the disc.");
    }
    EXPECT_TRUE(dialog->IsShown());
    dialog->device->SetValue("  /dev/sr1 ");
    // Equal chapters are a valid range of one: 5 and 5 give "5-5", which goes into the source text
    // together with track 3 and the trimmed device.
    dialog->firstChapter->SetValue(5);
    dialog->lastChapter->SetValue(5);
    {
        guitest::ModalAnswers none;
        dialog->OnOK();
        EXPECT_TRUE(none.seen().empty());
    }
    EXPECT_EQ(dialog->GetReturnCode(), wxID_OK);
    EXPECT_EQ(current.dpg_dvddevice, "/dev/sr1");
    EXPECT_EQ(dialog->getTrack(), "3");
    EXPECT_EQ(dialog->getChapter(), "5-5");
    EXPECT_EQ(dialog->getSource().text(), "dvd://3 -chapter 5-5 -dvd-device /dev/sr1");
    dialog->Destroy();

    // A new dialog starts from the device stored by the last OK. Its track field stops at 99, so
    // 150 is cut down to that.
    auto* next = new AddDvdDialog(nullptr, current.dpg_dvddevice);
    EXPECT_EQ(next->device->GetValue(), "/dev/sr1");
    next->track->SetValue(150);
    EXPECT_EQ(next->track->GetValue(), 99);
    next->Destroy();
    guitest::pump();
}

TEST_F(MiscPage, AddVcdOpensOnTrackTwoAndStoresTheDeviceOnOk)
{
    current.dpg_vcddevice = "/dev/cdrom";
    auto* dialog = new AddVcdDialog(nullptr, current.dpg_vcddevice);
    dialog->Show();
    EXPECT_EQ(dialog->getTrack(), "2");
    // No answers are prepared in this test, so track and device must be values that OnOK accepts
    // without a message.
    dialog->track->SetValue(1);
    dialog->device->SetValue("/dev/sr0");
    dialog->OnOK();
    EXPECT_EQ(dialog->GetReturnCode(), wxID_OK);
    EXPECT_EQ(current.dpg_vcddevice, "/dev/sr0");
    EXPECT_EQ(dialog->getSource().text(), "vcd://1 -cdrom-device /dev/sr0");
    dialog->Destroy();
    guitest::pump();
}

TEST_F(MiscPage, FontSelectorFindsTheFaceWithoutRegardToCase)
{
    {
        // The request is "sans", yet the data reads "Sans": the spelling of the matching list
        // entry replaces the one asked for. The machine running the test must therefore offer a
        // face of that name.
        CustomFontSelector selector(nullptr, "Select the subtitles font", "sans");
        ASSERT_NE(selector.listBox1->GetSelection(), wxNOT_FOUND);
        EXPECT_EQ(selector.GetData(), "Sans");
        EXPECT_EQ(selector.staticText1->GetLabel(), "Sans");
        // Typing narrows the list; the first match becomes the face.
        selector.search->SetValue("mono");
        EXPECT_GT(selector.listBox1->GetCount(), 0u);
        EXPECT_TRUE(selector.GetData().Lower().Contains("mono"));
    }
    // An unknown face selects nothing and leaves the label empty, so the label and GetData differ
    // in this case.
    CustomFontSelector unknown(nullptr, "Select the subtitles font", "No Such Face");
    EXPECT_EQ(unknown.listBox1->GetSelection(), wxNOT_FOUND);
    EXPECT_EQ(unknown.staticText1->GetLabel(), "");
    EXPECT_EQ(unknown.GetData(), "No Such Face");  // OK without a pick keeps the old face
}
