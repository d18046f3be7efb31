// Details a user sees or hears: the page entries' names on the accessibility
// bus, the choosers' folder after a start with files, the damaged-settings
// box in the order of the lines, the DPG information window, the French
// punctuation.
#include "gui/WindowFixture.h"

#include "common/MediaFixtures.h"
#include "core/Paths.h"
#include "gui/Accessible.h"
#include "gui/moreControls/DpgInfoDialog.h"

#include <wx/modalhook.h>
#include <wx/toolbook.h>

#include <dlfcn.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

using guitest::ModalAnswers;
namespace fs = std::filesystem;

// The page entries are read by their names alone, without the blanks that
// give the buttons one width.
TEST_F(WindowTest, PageEntriesAreNamedWithoutPadding)
{
    EXPECT_EQ(Accessible::toolNames(frame_->notebook1->GetToolBar()),
              (std::vector<std::string>{"MAIN", "VIDEO", "AUDIO", "SUBTITLES", "MISC", "HELP"}));
}

// Files given on the command line are listed; the choosers still start
// where the user's last chooser ended.
TEST_F(WindowTest, FilesOnTheCommandLineLeaveTheChoosersFolder)
{
    testenv::TempDir chosen;
    WindowState::setLastFolder(chosen.path());
    testenv::writeFile(dir_.file("film.avi"), "x");
    const Settings kept = current();  // what the window showed
    frame_->Destroy();
    guitest::pump();
    frame_ = MainFrame::create(kept, std::vector<std::string>{dir_.file("film.avi")});
    guitest::pump();
    EXPECT_EQ(guitest::texts(files().sources()), std::vector<std::string>{dir_.file("film.avi")});
    EXPECT_EQ(WindowState::lastFolder(), chosen.path());
    guitest::ChooserAnswers chooser({std::vector<std::string>{}});
    files().chooseFiles();
    ASSERT_EQ(chooser.requests().size(), 1u);
    EXPECT_EQ(chooser.requests()[0].folder, chosen.path());
}

// A damaged configuration file: its problems are listed in the order of its
// lines (lines that cannot be parsed and values that cannot be used alike),
// and French puts its space before each colon.
TEST_F(WindowTest, TheDamagedSettingsAreListedInTheOrderOfTheLines)
{
    std::string damaged = "[GENERAL]\ndpg_version = 3\n";
    auto fillTo = [&](int line) {
        while (std::count(damaged.begin(), damaged.end(), '\n') < line - 1)
            damaged += "# a note\n";
    };
    fillTo(9);
    damaged += "[VIDEO]\n";  // line 9
    fillTo(17);
    damaged += "video_bitrate = abc\n";  // line 17: a value that cannot be used
    fillTo(39);
    damaged += "this line means nothing\n";  // line 39: a line that cannot be read
    for (const char* lang : {"en", "fr"}) {
        frame_->Destroy();
        frame_ = nullptr;
        guitest::pump();
        guitest::useLanguage(lang);
        testenv::writeFile(Paths::userConfigFile(), damaged);
        Settings settings = Settings::defaults();
        ConfigurationManager::initialize();
        ConfigurationManager::loadWhatCan(settings);
        settings.other_temporary = temp_.path();
        ModalAnswers answers({ModalAnswers::press(wxID_OK)});
        frame_ = MainFrame::create(settings, std::vector<std::string>{});
        guitest::pump();
        ASSERT_EQ(answers.seen().size(), 1u) << lang;
        const std::string& message = answers.seen()[0].message;
        const std::string line = lang == std::string("fr") ? "\nligne " : "\nline ";
        const std::size_t at17 = message.find(line + "17"), at39 = message.find(line + "39");
        ASSERT_NE(at17, std::string::npos) << message;
        ASSERT_NE(at39, std::string::npos) << message;
        EXPECT_LT(at17, at39) << message;
        if (lang == std::string("fr")) {
            EXPECT_NE(message.find("\nligne 17 : [VIDEO] video_bitrate : "), std::string::npos) << message;
            EXPECT_EQ(message.find("17: "), std::string::npos) << message;
        }
    }
    guitest::useLanguage("en");
    fs::remove(Paths::userConfigFile() + ".bad");
}

// The DPG information window: a margin around its texts, every line of the
// header in sight, both texts named for screen readers; in French the
// header's labels have their space before the colon.
TEST_F(WindowTest, TheDpgInformationWindowShowsItsWholeHeader)
{
    const std::string dpg = fixtures::dpg(dir_.path(), "film.dpg", 4, "mp2", 1);
    for (const char* lang : {"en", "fr"}) {
        guitest::useLanguage(lang);
        auto* dialog = new DpgInfoDialog(frame_, dpg, "ID_VIDEO_FORMAT=mpg1\nID_LENGTH=1.00\n", "film.dpg");
        dialog->Move(0, 0);
        dialog->Show();
        for (int i = 0; i < 20; ++i) {
            guitest::pump();
            wxMilliSleep(10);
        }
        wxTextCtrl* header = dialog->headerText();
        const long last = header->GetLastPosition();
        const wxPoint end = header->PositionToCoords(last);
        EXPECT_GT(end.y, 0) << lang;
        EXPECT_LE(end.y + header->GetCharHeight(), header->GetClientSize().GetHeight())
            << lang << ": the last line of the header is cut";
        const wxPoint corner = dialog->ScreenToClient(header->GetScreenPosition());
        EXPECT_GE(corner.x, 4) << "the text touches the window's edge";
        EXPECT_GE(corner.y, 4);
        const std::string text = header->GetValue().utf8_string();
        if (lang == std::string("fr")) {
            EXPECT_NE(text.find("Version DPG : 4"), std::string::npos) << text;
            EXPECT_EQ(Accessible::name(header), "En-tête DPG");
        } else {
            EXPECT_NE(text.find("DPG Version: 4"), std::string::npos) << text;
            EXPECT_EQ(Accessible::name(header), "DPG header");
            EXPECT_EQ(Accessible::name(dialog->outputText()), "What the player reports");
        }
        guitest::screenshot(dialog, std::string("dpg-information-") + lang);
        dialog->Destroy();
        guitest::pump();
    }
    guitest::useLanguage("en");
}

namespace {

// Sees the modal dialogs that open, and lets them open.
class SeenDialogs : public wxModalDialogHook {
public:
    SeenDialogs() { Register(); }
    ~SeenDialogs() override { Unregister(); }
    wxDialog* last = nullptr;

protected:
    int Enter(wxDialog* dialog) override
    {
        last = dialog;
        return wxID_NONE;
    }
    void Exit(wxDialog*) override {}
};

}  // namespace

// A message box is heard as its title reads ("ERROR", "QUESTION"), not by
// the toolkit's own name for its kind.
TEST_F(WindowTest, AMessageBoxIsHeardAsItsTitleReads)
{
    using Response = void (*)(void*, int);
    const auto respond = reinterpret_cast<Response>(dlsym(RTLD_DEFAULT, "gtk_dialog_response"));
    ASSERT_NE(respond, nullptr);
    const struct {
        std::function<void()> open;
        const char* title;
    } boxes[] = {
        {[&] { Dialogs::error(frame_, "Something went wrong."); }, "ERROR"},
        {[&] { Dialogs::warning(frame_, "Mind this."); }, "WARNING"},
        {[&] { Dialogs::askYesNo(frame_, "Go on?", "QUESTION", wxICON_QUESTION); }, "QUESTION"},
    };
    for (const auto& box : boxes) {
        SeenDialogs seen;
        std::string name;
        int ticks = 0;
        guitest::Ticker close(50, [&] {
            if (!seen.last || !seen.last->GetHandle() || ++ticks < 4)
                return;
            name = Accessible::name(seen.last);
            respond(seen.last->GetHandle(), -4 /* GTK_RESPONSE_DELETE_EVENT */);
        });
        box.open();
        close.Stop();
        EXPECT_EQ(name, box.title);
    }
}
