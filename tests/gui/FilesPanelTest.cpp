// The Files page driven like a user does: adding by the chooser, by dropping
// and from the command line, the states, deleting, the button sets, and the
// checks of "Start Encoding" before any batch starts.
#include "gui/WindowFixture.h"

#include "core/Paths.h"
#include "gui/Accessible.h"
#include "gui/AddDvdDialog.h"
#include "gui/options/AudioPanel.h"
#include "gui/options/OtherPanel.h"
#include "gui/options/VideoPanel.h"
#include "gui/widgets/ValueChoice.h"

#include <wx/choice.h>
#include <wx/sizer.h>
#include <wx/checkbox.h>
#include <wx/spinctrl.h>
#include <wx/toolbar.h>
#include <wx/toolbook.h>

using guitest::ChooserAnswers;
using guitest::ModalAnswers;

namespace {

// Writes 64 bytes: "DPG", one version character and 60 zero bytes. The version is a character, not
// a number: '4' gives a file that starts with "DPG4", and the tests then expect that same text as
// the entry's state.
void writeDpgHead(const std::string& path, char version)
{
    testenv::writeFile(path, std::string("DPG") + version + std::string(60, '\0'));
}

}  // namespace

// Each click on "addFile" takes the next list from the chooser's answers. The first hands over six
// paths and adds four: the second a is a duplicate and gone.avi was never written. The second list
// adds b and meets a again, which makes five entries in the order they came.
TEST_F(WindowTest, AddByChooserKeepsOneEntryPerPathAndShowsStates)
{
    const std::string a = dir_.file("a.avi"), upper = dir_.file("A.avi"), dpg4 = dir_.file("old.dpg"),
                      dpg0 = dir_.file("zero.dpg");
    testenv::writeFile(a, "x");
    testenv::writeFile(upper, "x");
    writeDpgHead(dpg4, '4');
    writeDpgHead(dpg0, '0');
    testenv::TempDir other;
    const std::string b = other.file("b.avi");
    testenv::writeFile(b, "x");
    // This settings file is the only thing that sets b apart from the plain a.avi, so it is what
    // turns the state from "NO" into "YES". It has to exist before b is added.
    testenv::writeFile(ConfigurationManager::getMediaConfiguration(Source::parse(b)), "[VIDEO]\n");

    // The answers must be in place before the first click on "addFile", because the object sets
    // its hook when it is made and drops it when it goes out of scope.
    ChooserAnswers chooser({{a, upper, a, dpg4, dpg0, dir_.file("gone.avi")}, {b, a}});
    click("addMedia");
    EXPECT_TRUE(files().addButtonsShown());
    click("addFile");
    EXPECT_FALSE(files().addButtonsShown()) << "adding returns to the main buttons";
    click("addMedia");
    click("addFile");

    // Letter case makes another file here; the same path is listed once.
    EXPECT_EQ(guitest::texts(files().sources()), (std::vector<std::string>{a, upper, dpg4, dpg0, b}));
    EXPECT_EQ(files().stateOf(0), "NO");
    EXPECT_EQ(files().stateOf(2), "DPG4");
    EXPECT_EQ(files().stateOf(3), "DPG0");
    EXPECT_EQ(files().stateOf(4), "YES");
    ASSERT_EQ(chooser.requests().size(), 2u);
    EXPECT_EQ(chooser.requests()[0].title.utf8_string(), "Select the files to be encoded");
    EXPECT_EQ(chooser.requests()[1].folder, dir_.path());
    // The last path handed over was a (already listed): its folder is next.
    EXPECT_EQ(files().lastFolder(), dir_.path());
    // Removed by hand so that no settings file for b outlasts the test.
    std::filesystem::remove(ConfigurationManager::getMediaConfiguration(Source::parse(b)));
}

// The drop mixes a path that is already listed, a good DPG file and a folder. Just one dialog may
// come, for the folder: the duplicate is passed over without a word, and the good file is added
// although another path in the same drop is refused.
TEST_F(WindowTest, DroppedPathsGetTheSameChecks)
{
    const std::string a = dir_.file("a.avi"), dpg = dir_.file("old.dpg");
    testenv::writeFile(a, "x");
    writeDpgHead(dpg, '4');
    std::filesystem::create_directory(dir_.file("folder"));
    ModalAnswers answers({ModalAnswers::press(wxID_OK)});
    files().addFilesFromList({a});
    wxArrayString dropped;
    for (const std::string& path : {a, dpg, dir_.file("folder")})
        dropped.Add(wxString::FromUTF8(path));
    // The drop target is called directly, so no real drag is needed. The cast gives null when the
    // list has no target or one of another type, and the assertion then ends the test before the
    // pointer is used.
    auto* target = dynamic_cast<FileDropTarget*>(files().list()->GetDropTarget());
    ASSERT_NE(target, nullptr);
    target->OnDropFiles(0, 0, dropped);
    EXPECT_EQ(guitest::texts(files().sources()), (std::vector<std::string>{a, dpg}));
    EXPECT_EQ(files().stateOf(1), "DPG4");
    ASSERT_EQ(answers.seen().size(), 1u);
    EXPECT_EQ(answers.seen()[0].title, "ERROR");
    EXPECT_NE(answers.seen()[0].message.find(dir_.file("folder")), std::string::npos);
}

// First a deletion with nothing selected, which must only show a message, then one of three
// entries out of four. 2.avi has a settings file and is among those deleted: leaving the list must
// not take that file away.
TEST_F(WindowTest, DeleteMediaRemovesTheSelectionAndKeepsSettingsFiles)
{
    std::vector<std::string> paths;
    for (const char* name : {"1.avi", "2.avi", "3.avi", "4.avi"}) {
        paths.push_back(dir_.file(name));
        testenv::writeFile(paths.back(), "x");
    }
    testenv::writeFile(ConfigurationManager::getMediaConfiguration(Source::parse(paths[1])), "[VIDEO]\n");
    files().addFilesFromList(paths);
    {
        // The block limits how long the dialog hook lives: it is unregistered before the second
        // deletion, for which no dialog is expected.
        ModalAnswers answers({ModalAnswers::press(wxID_OK)});
        select({});
        click("deleteMedia");
        ASSERT_EQ(answers.seen().size(), 1u);
        EXPECT_EQ(answers.seen()[0].message, "No media sources selected.");
    }
    // The gap in the selection matters. Taking rows 0, 1 and 3 out one by one from the top with
    // unchanged numbers would go wrong: without 1.avi, row 1 is 3.avi, the one entry that must
    // stay.
    select({0, 1, 3});
    click("deleteMedia");
    EXPECT_EQ(guitest::texts(files().sources()), std::vector<std::string>{paths[2]});
    EXPECT_TRUE(std::filesystem::exists(ConfigurationManager::getMediaConfiguration(Source::parse(paths[1]))));
    std::filesystem::remove(ConfigurationManager::getMediaConfiguration(Source::parse(paths[1])));
}

// Two films of the same name in different folders share one settings file, so deleting it through
// one entry changes the state of both. The DPG file is selected too, to show that an entry without
// settings does no harm and keeps its state.
TEST_F(WindowTest, DeletingIndividualSettingsRefreshesEveryEntrySharingTheFile)
{
    testenv::TempDir other;
    const std::string a = dir_.file("movie.avi"), b = other.file("movie.avi"), dpg = dir_.file("x.dpg");
    testenv::writeFile(a, "x");
    testenv::writeFile(b, "x");
    writeDpgHead(dpg, '2');
    // A file of an earlier version, named after the source's name alone: both entries use it.
    const std::string shared = std::filesystem::path(Paths::userConfigFile()).parent_path() / "movie.avi.ini";
    testenv::writeFile(shared, "[VIDEO]\n");
    // The test rests on this: the lookup for a must really end at the shared file. If it went
    // elsewhere, the states below would say nothing about sharing, so the test stops here.
    ASSERT_EQ(ConfigurationManager::getMediaConfiguration(Source::parse(a)), shared);
    files().addFilesFromList({a, b, dpg});
    EXPECT_EQ(files().stateOf(0), "YES");
    EXPECT_EQ(files().stateOf(1), "YES");
    // Row 1 is left out on purpose. Its change from "YES" to "NO" can then come only from the
    // refresh of entries that use the deleted file.
    select({0, 2});
    click("deleteSettings");
    // The path is looked up again after the deletion, so this also fails if the lookup now finds
    // some other existing settings file for a.
    EXPECT_FALSE(std::filesystem::exists(ConfigurationManager::getMediaConfiguration(Source::parse(a))));
    EXPECT_EQ(files().stateOf(0), "NO");
    EXPECT_EQ(files().stateOf(1), "NO") << "the other entry with the same settings file";
    EXPECT_EQ(files().stateOf(2), "DPG2");
}

// Covers both sides of "exactly one": playing with nothing selected, and the other three commands
// with two selected. Each click must bring one dialog, so four clicks use up the four answers.
TEST_F(WindowTest, CommandsOnOneSourceNeedExactlyOneSelected)
{
    testenv::writeFile(dir_.file("a.avi"), "x");
    testenv::writeFile(dir_.file("b.avi"), "x");
    files().addFilesFromList({dir_.file("a.avi"), dir_.file("b.avi")});
    ModalAnswers answers({ModalAnswers::press(wxID_OK), ModalAnswers::press(wxID_OK),
                          ModalAnswers::press(wxID_OK), ModalAnswers::press(wxID_OK)});
    select({});
    click("playMedia");
    select({0, 1});
    click("mediaInfo");
    click("setSettings");
    click("dpgPreview");
    ASSERT_EQ(answers.seen().size(), 4u);
    for (const auto& seen : answers.seen())
        EXPECT_EQ(seen.message, "Select one media source.");
    EXPECT_FALSE(wxIsBusy()) << "the busy cursor ends with the command";
}

TEST_F(WindowTest, ButtonSetsSwapInPlace)
{
    wxWindow* addMedia = wxWindow::FindWindowByName("addMedia", frame_);
    wxWindow* addFile = wxWindow::FindWindowByName("addFile", frame_);
    wxWindow* cancel = wxWindow::FindWindowByName("cancelAdd", frame_);
    wxWindow* play = wxWindow::FindWindowByName("playMedia", frame_);
    // Both positions are read before the swap. The add buttons must then appear exactly there:
    // addFile where addMedia was, and cancelAdd where playMedia was.
    const wxPoint mainTop = addMedia->GetPosition();
    const wxPoint playAt = play->GetPosition();
    EXPECT_FALSE(addFile->IsShown());
    click("addMedia");
    // Lets the toolkit handle the events of the swap before visibility and positions are read.
    guitest::pump();
    EXPECT_TRUE(addFile->IsShown());
    EXPECT_FALSE(addMedia->IsShown());
    EXPECT_FALSE(wxWindow::FindWindowByName("dpgPreview", frame_)->IsShown());
    EXPECT_EQ(addFile->GetPosition(), mainTop);
    EXPECT_EQ(cancel->GetPosition(), playAt);
    guitest::screenshot(frame_, "main-add-buttons-en");
    click("cancelAdd");
    guitest::pump();
    EXPECT_TRUE(addMedia->IsShown());
    EXPECT_FALSE(addFile->IsShown());
    EXPECT_EQ(addMedia->GetPosition(), mainTop);
}

// With an empty list the command must stop at its first check: one failure dialog, and no settings
// file written. The file's absence shows that the refusal comes before saving.
TEST_F(WindowTest, StartEncodingChecksTheListFirst)
{
    std::string text;
    {
        ModalAnswers answers({readOutput(text)});
        click("startEncoding");
        ASSERT_EQ(answers.seen().size(), 1u);
        EXPECT_EQ(answers.seen()[0].kind, "FailureDialog");
        EXPECT_EQ(answers.seen()[0].title, "ERROR");
    }
    EXPECT_EQ(text, "There are no media sources to process.");
    EXPECT_FALSE(std::filesystem::exists(Paths::userConfigFile())) << "nothing is saved";
}

TEST_F(WindowTest, StartEncodingADiscNeedsAnOutputFolder)
{
    {
        // Plays the user in the dialog: fills in the device, then closes with OK. The cast to a
        // reference throws if another kind of dialog opens, so a wrong dialog cannot pass
        // unnoticed.
        ModalAnswers answers({[](wxDialog& dialog) {
            dynamic_cast<AddDvdDialog&>(dialog).device->SetValue("/dev/sr0");
            return static_cast<int>(wxID_OK);
        }});
        click("addMedia");
        click("addDvd");
        ASSERT_EQ(answers.seen().size(), 1u);
    }
    ASSERT_EQ(files().list()->count(), 1);
    EXPECT_EQ(files().sources()[0].text().rfind("dvd://1", 0), 0u);
    std::string text;
    {
        ModalAnswers answers({readOutput(text)});
        click("startEncoding");
    }
    EXPECT_EQ(text, "If you want to encode from DVD or VCD you need to select an output folder in \"MISC\".");
    EXPECT_FALSE(std::filesystem::exists(Paths::userConfigFile())) << "nothing is saved";
}

// A source is added first so that the check for an empty list passes and the one for the quality
// is reached.
TEST_F(WindowTest, InvalidChoiceSelectionIsAnErrorNotACrash)
{
    testenv::writeFile(dir_.file("a.avi"), "x");
    files().addFilesFromList({dir_.file("a.avi")});
    // wxNOT_FOUND is -1 and leaves the choice with no item selected, a state without a valid index
    // to turn into a quality.
    files().qualityChoice()->SetSelection(wxNOT_FOUND);
    std::string text;
    ModalAnswers answers({readOutput(text)});
    click("startEncoding");
    EXPECT_EQ(text, "Choose a quality.");
    EXPECT_FALSE(std::filesystem::exists(Paths::userConfigFile()));
}

TEST_F(WindowTest, ChoicesStartFromTheSettings)
{
    EXPECT_EQ(files().versionChoice()->GetCount(), 5u);
    // The items stand in the order of their versions, 0 to 4, so the index is compared with the
    // version number without any conversion.
    EXPECT_EQ(files().versionChoice()->GetSelection(), current().dpg_version);
    EXPECT_EQ(files().qualityChoice()->GetStringSelection().utf8_string(), "Normal");
}

TEST_F(WindowTest, FrameHasTitleBookAndItsBestSize)
{
    EXPECT_EQ(frame_->GetTitle().utf8_string(), "RUVIX");
    // The best size plus 20, and never narrower than the row of page buttons.
    const wxSize best = frame_->GetSizer()->GetMinSize() + wxSize(20, 20);
    EXPECT_EQ(frame_->GetClientSize().GetHeight(), best.GetHeight());
    EXPECT_GE(frame_->GetClientSize().GetWidth(), best.GetWidth());
    EXPECT_GE(frame_->GetClientSize().GetWidth(), frame_->notebook1->GetToolBar()->GetBestSize().GetWidth() + 20);
    // Never smaller than it needs; the first start is wider where the list's columns need it.
    EXPECT_EQ(frame_->GetMinClientSize().GetHeight(), frame_->GetClientSize().GetHeight());
    EXPECT_LE(frame_->GetMinClientSize().GetWidth(), frame_->GetClientSize().GetWidth());
    EXPECT_EQ(frame_->notebook1->GetPageText(0).utf8_string(), "   MAIN   ");
    EXPECT_EQ(frame_->notebook1->GetSelection(), 0);
    EXPECT_TRUE(frame_->GetIcons().GetIconCount() >= 1) << "window icons from the SVG";
}

TEST_F(WindowTest, HelpOpensTheGuideAndKeepsThePage)
{
    // A stand-in opener records what it was asked to open.
    guitest::StandInOpener opener;
    wxToolbook* book = frame_->notebook1;
    // Help is the last page, so its index is taken from the count and stays right when pages are
    // added before it.
    const int help = static_cast<int>(book->GetPageCount()) - 1;
    // ChangeSelection sends no page events, so the starting page is set without waking the handler
    // under test. SetSelection below does send them.
    book->ChangeSelection(0);
    // What a click on the tool does: a change of selection that may be vetoed.
    book->SetSelection(help);
    EXPECT_EQ(opener.opened(), MainFrame::userGuideAddress() + "\n");
    EXPECT_EQ(book->GetSelection(), 0);
    EXPECT_TRUE(std::filesystem::exists(MainFrame::userGuideAddress()));
}

TEST_F(WindowTest, MissingIconsLeaveAWindowWithoutPictures)
{
    testenv::TempDir empty;
    // No answers are given, so a dialog about missing icons would be recorded and cancelled
    // instead of blocking the test, and the count below would show it.
    ModalAnswers answers;
    auto* frame = new MainFrame(nullptr, empty.path(), current());
    frame->Show();
    guitest::pump();
    EXPECT_EQ(answers.seen().size(), 0u);
    EXPECT_EQ(frame->notebook1->GetPageCount(), frame_->notebook1->GetPageCount());
    // Destroy only schedules the deletion of a frame; the pump after it lets the deletion happen
    // inside this test.
    frame->Destroy();
    guitest::pump();
}

TEST_F(WindowTest, UnlabelledControlsHaveAccessibleNames)
{
    EXPECT_EQ(Accessible::name(files().versionChoice()), "DPG Version");
    EXPECT_EQ(Accessible::name(files().qualityChoice()), "Quality");
    EXPECT_EQ(Accessible::name(files().list()), "Media sources to encode");
}

namespace {

// Selects an item the way a user does. SetSelection alone sends no event, so the handlers would
// not run; the event is built by hand with the control and the index a real one carries.
void choose(wxChoice* choice, int item)
{
    choice->SetSelection(item);
    wxCommandEvent event(wxEVT_CHOICE, choice->GetId());
    event.SetEventObject(choice);
    event.SetInt(item);
    choice->ProcessWindowEvent(event);
}

}  // namespace

TEST_F(WindowTest, VersionAndQualityAdaptTheOptionPages)
{
    auto* audio = pages().audio;
    auto* other = pages().other;
    auto* video = pages().video;
    ASSERT_TRUE(audio && other && video);
    // Goes down through versions 4, 2 and 0, because each step takes something away: first an
    // audio item and the thumbnail, then the mono box.
    choose(files().versionChoice(), 4);
    EXPECT_EQ(audio->choice1->GetCount(), 3u);
    EXPECT_TRUE(other->thumbnail->IsEnabled());
    choose(files().versionChoice(), 2);
    EXPECT_EQ(audio->choice1->GetCount(), 2u) << "no OGG below version 3";
    EXPECT_FALSE(other->thumbnail->IsEnabled());
    EXPECT_TRUE(audio->checkBox2->IsEnabled());
    choose(files().versionChoice(), 0);
    EXPECT_FALSE(audio->checkBox2->IsEnabled()) << "no forced mono in version 0";

    video->checkBox2->SetValue(false);
    // 15 lies below what the highest quality accepts. Choosing it must raise the value to 24 and
    // tell the user so in one warning.
    video->spinCtrl3->SetValue(15);
    ModalAnswers answers({ModalAnswers::press(wxID_OK)});
    choose(files().qualityChoice(), 3);  // Extra High
    ASSERT_EQ(answers.seen().size(), 1u);
    EXPECT_EQ(answers.seen()[0].title, "WARNING");
    EXPECT_EQ(video->spinCtrl3->GetValue(), 24);
    // Back at a lower quality the field must accept values from 1 again.
    choose(files().qualityChoice(), 1);
    EXPECT_EQ(video->spinCtrl3->GetMin(), 1);
}

TEST_F(WindowTest, DeleteKeyRemovesTheSelection)
{
    testenv::writeFile(dir_.file("a.avi"), "x");
    testenv::writeFile(dir_.file("b.avi"), "x");
    files().addFilesFromList({dir_.file("a.avi"), dir_.file("b.avi")});
    select({1});
    // The key event goes straight to the list, so the test does not depend on which window has the
    // focus. The key code is set through the member because the event class has no setter for it.
    wxKeyEvent key(wxEVT_KEY_DOWN);
    key.m_keyCode = WXK_DELETE;
    key.SetEventObject(files().list());
    files().list()->ProcessWindowEvent(key);
    EXPECT_EQ(guitest::texts(files().sources()), std::vector<std::string>{dir_.file("a.avi")});
}

TEST_F(WindowTest, PreviewSavesTheTwoChoicesFirst)
{
    // Another source's settings left in memory, as after a batch or a preview.
    current().dpg_version = 1;
    current().dpg_quality = Quality::Low;
    testenv::writeFile(dir_.file("a.avi"), "not a film");
    files().addFilesFromList({dir_.file("a.avi")});
    // Set without events, so no handler of the choices runs. The preview command itself has to
    // fetch both values before it saves.
    files().versionChoice()->SetSelection(3);
    files().qualityChoice()->SetSelection(2);
    select({0});
    // The source is only text, so the preview may well end in dialogs. Three answers are ready;
    // how many are used is not checked, only what was saved and that the busy cursor is gone.
    ModalAnswers answers({ModalAnswers::press(wxID_OK), ModalAnswers::press(wxID_OK),
                          ModalAnswers::press(wxID_OK)});
    click("dpgPreview");
    const std::string saved = testenv::readFile(Paths::userConfigFile());
    EXPECT_NE(saved.find("dpg_version = 3"), std::string::npos) << saved;
    EXPECT_NE(saved.find("dpg_quality = high"), std::string::npos) << saved;
    EXPECT_FALSE(wxIsBusy());
}
