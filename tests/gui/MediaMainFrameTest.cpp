// The individual settings window: what it shows, what Save and Cancel leave
// on disk, a page that refuses its values, and how it looks.
#include "common/MediaFixtures.h"
#include "common/TestEnv.h"
#include "core/ConfigurationManager.h"
#include "gui/Accessible.h"
#include "gui/FilesPanel.h"
#include "gui/GlobalSettings.h"
#include "gui/GuiTest.h"
#include "gui/MediaMainFrame.h"
#include "gui/options/MediaOtherPanel.h"
#include "gui/options/MediaVideoPanel.h"
#include "gui/widgets/ValueChoice.h"

#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/choice.h>
#include <wx/frame.h>
#include <wx/spinctrl.h>
#include <wx/textctrl.h>
#include <wx/toolbook.h>

#include <wx/uiaction.h>

#include <filesystem>
#include <functional>

namespace fs = std::filesystem;
using guitest::ModalAnswers;

namespace {

class MediaMainFrameTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ConfigurationManager::saveConfiguration(current);  // the global values as last saved
        frame_ = new wxFrame(nullptr, wxID_ANY, "Ruvix");
        frame_->Show();
    }
    void TearDown() override
    {
        frame_->Destroy();
        guitest::pump();
    }

    static MediaOtherPanel& misc(wxDialog& window)
    {
        return *static_cast<MediaOtherPanel*>(dynamic_cast<MediaMain&>(window).pages().other);
    }
    // True while an individual settings window is shown.
    static bool mediaWindowShown()
    {
        for (wxWindow* window : wxTopLevelWindows)
            if (dynamic_cast<MediaMain*>(window) && window->IsShown())
                return true;
        return false;
    }

    // Presses a button of a page the way a click does.
    static void press(wxWindow* page, int id)
    {
        auto* button = dynamic_cast<wxButton*>(page->FindWindow(id));
        ASSERT_NE(button, nullptr);
        wxCommandEvent click(wxEVT_BUTTON, id);
        click.SetEventObject(button);
        button->GetEventHandler()->ProcessEvent(click);
    }

    std::string mediaFile(const std::string& name) { return ConfigurationManager::getMediaConfiguration(Source::parse(name)); }

    testenv::TempDir dir_;
    wxFrame* frame_ = nullptr;
    // What the main window shows, which a source without settings of its own starts from.
    Settings current = fixtures::resetSettings();
};

TEST_F(MediaMainFrameTest, SaveOnAnyPageWritesEveryPage)
{
    const std::string source = dir_.file("film.avi");
    ASSERT_FALSE(fs::exists(mediaFile(source)));
    bool checked = false;
    ModalAnswers answers({[&](wxDialog& dialog) {
        auto& window = dynamic_cast<MediaMain&>(dialog);
        EXPECT_EQ(window.GetTitle(), "film.avi");
        EXPECT_EQ(window.book()->GetSelection(), 0);  // the first page, VIDEO
        EXPECT_FALSE(window.HasFlag(wxMINIMIZE_BOX));
        EXPECT_FALSE(window.HasFlag(wxCLOSE_BOX));
        EXPECT_FALSE(frame_->IsEnabled());
        EXPECT_EQ(window.source().text(), Source::parse(source).text());  // the window of this source
        misc(dialog).previewSize->SetValue(7);
        misc(dialog).versionChoice->selectValue(2);
        // Saved from the AUDIO page: the MISC values go in too.
        window.book()->ChangeSelection(1);
        press(window.book()->GetPage(1), wxID_SAVE);
        checked = true;
        return window.GetReturnCode();
    }});
    MediaMainFrame::show_settings(Source::parse(source), current, frame_);
    EXPECT_TRUE(checked);
    EXPECT_EQ(answers.unexpected(), 0);
    EXPECT_TRUE(frame_->IsEnabled());
    EXPECT_FALSE(mediaWindowShown());
    ASSERT_TRUE(fs::exists(mediaFile(source)));

    // The file holds what the pages showed; a file of the same name elsewhere
    // has settings of its own (none yet: the global ones are shown).
    current = Settings::defaults();
    ConfigurationManager::loadConfiguration(current, Source::parse(source));
    EXPECT_EQ(current.other_previewsize, 7);
    EXPECT_EQ(current.dpg_version, 2);
    current = Settings::defaults();
    int shown = 0;
    ModalAnswers again({[&](wxDialog& dialog) {
        shown = misc(dialog).previewSize->GetValue();
        return dialog.GetReturnCode();
    }});
    MediaMainFrame::show_settings(Source::parse(dir_.file("other/film.avi")), current, frame_);
    EXPECT_EQ(shown, 10);
}

TEST_F(MediaMainFrameTest, CancelWritesNothing)
{
    for (int cancelBy : {int(wxID_CANCEL), int(WXK_ESCAPE)}) {
        ModalAnswers answers({[&](wxDialog& dialog) {
            auto& window = dynamic_cast<MediaMain&>(dialog);
            misc(dialog).previewSize->SetValue(9);
            if (cancelBy == wxID_CANCEL) {
                press(window.book()->GetPage(0), wxID_CANCEL);
            } else {
                EXPECT_EQ(window.GetEscapeId(), wxID_CANCEL);
                window.cancelMediaSettings();
            }
            return window.GetReturnCode();
        }});
        MediaMainFrame::show_settings(Source::parse("dvd://3 -dvd-device /dev/dvd"), current, frame_);
        EXPECT_EQ(answers.seen().at(0).title, "dvd://3 -dvd-device /dev/dvd");
        EXPECT_FALSE(fs::exists(mediaFile("dvd://3 -dvd-device /dev/dvd")));
        EXPECT_TRUE(frame_->IsEnabled());
    }
}

TEST_F(MediaMainFrameTest, RefusedValuesShowThePagesMessageAndKeepTheWindow)
{
    ModalAnswers answers({[&](wxDialog& dialog) {
                              auto& window = dynamic_cast<MediaMain&>(dialog);
                              misc(dialog).outputFolder->SetValue(dir_.file("no/such/folder"));
                              window.saveMediaSettings();
                              // Refused: nothing written, the window still there for a correction.
                              EXPECT_FALSE(fs::exists(mediaFile(dir_.file("clip.mkv"))));
                              EXPECT_EQ(window.GetReturnCode(), 0);
                              misc(dialog).outputFolder->SetValue(dir_.path());
                              window.saveMediaSettings();
                              return window.GetReturnCode();
                          },
                          ModalAnswers::press(wxID_OK)});
    MediaMainFrame::show_settings(Source::parse(dir_.file("clip.mkv")), current, frame_);
    ASSERT_EQ(answers.seen().size(), 2u);
    EXPECT_EQ(answers.seen()[1].kind, "message");
    EXPECT_EQ(answers.seen()[1].message, "The output folder cannot be written. Please select another one.");
    EXPECT_TRUE(fs::exists(mediaFile(dir_.file("clip.mkv"))));
    EXPECT_TRUE(frame_->IsEnabled());
}

TEST_F(MediaMainFrameTest, AWindowThatCannotBeBuiltLeavesTheMainWindowAlone)
{
    fs::create_directories(fs::path(mediaFile(dir_.file("broken.avi"))).parent_path());
    testenv::writeFile(mediaFile(dir_.file("broken.avi")), "[GENERAL]\ndpg_version = many\n");
    ModalAnswers answers;
    EXPECT_NE(testenv::errorOf([&] { MediaMainFrame::show_settings(Source::parse(dir_.file("broken.avi")), current, frame_); }),
              "(no error)");
    EXPECT_TRUE(answers.seen().empty());
    EXPECT_TRUE(frame_->IsEnabled());
    EXPECT_FALSE(mediaWindowShown());
}

// The Files page's "Set" command: Cancel leaves the entry at NO, Save makes it YES.
TEST_F(MediaMainFrameTest, TheFilesPageShowsTheNewState)
{
    const std::string clip = dir_.file("state.mkv");
    testenv::writeFile(clip, "not looked at");
    GlobalSettings global(current);
    auto* page = new FilesPanel(frame_, global);
    page->addFilesFromList({clip});
    ASSERT_EQ(page->list()->count(), 1);
    page->selectRows({0});
    EXPECT_EQ(page->stateOf(0), "NO");
    for (bool save : {false, true}) {
        ModalAnswers answers({[&](wxDialog& dialog) {
            auto& window = dynamic_cast<MediaMain&>(dialog);
            if (save)
                window.saveMediaSettings();
            else
                window.cancelMediaSettings();
            return window.GetReturnCode();
        }});
        wxCommandEvent click(wxEVT_BUTTON);
        page->showMediaSettings(click);
        EXPECT_EQ(answers.seen().size(), 1u);
        EXPECT_EQ(page->stateOf(0), save ? "YES" : "NO");
    }
    page->Destroy();
}

TEST_F(MediaMainFrameTest, Screenshots)
{
    for (const char* lang : {"en", "fr"}) {
        guitest::useLanguage(lang);
        auto* window = new MediaMain(Source::parse(dir_.file("holiday film.mkv")), current, frame_);
        window->Move(0, 0);  // without a window manager the picture is taken in the corner
        window->Show();
        const char* names[] = {"video", "audio", "subtitles", "misc"};
        for (int page = 0; page < 4; ++page) {
            window->book()->ChangeSelection(page);
            guitest::pump();
            EXPECT_FALSE(
                guitest::screenshot(window, std::string("media-settings-") + names[page] + "-" + lang).empty());
        }
        window->Destroy();
        guitest::pump();
    }
    guitest::useLanguage("en");
}

}  // namespace

// The keyboard starts inside the window: its first control has the focus, so
// Escape closes it at once.
TEST_F(MediaMainFrameTest, OpensWithTheFocusInsideSoEscapeWorksAtOnce)
{
    MediaMain window(Source::parse(dir_.file("film.avi")), current, frame_);
    window.Show();
    for (int i = 0; i < 20; ++i) {
        guitest::pump();
        wxMilliSleep(10);
    }
    wxWindow* focus = wxWindow::FindFocus();
    ASSERT_NE(focus, nullptr);
    EXPECT_TRUE(window.book()->GetCurrentPage()->IsDescendant(focus)) << focus->GetName();
    wxUIActionSimulator keyboard;
    keyboard.Char(WXK_ESCAPE);
    for (int i = 0; i < 20 && window.IsShown(); ++i) {
        guitest::pump();
        wxMilliSleep(10);
    }
    EXPECT_FALSE(window.IsShown());
    EXPECT_FALSE(fs::exists(mediaFile("film.avi"))) << "Escape saves nothing";
}

// A screen reader reads the individual settings window as it reads the main
// window's pages: every field, spin button and choice is named after its
// label, never by its value; the window opens on its first page.
TEST_F(MediaMainFrameTest, EveryControlHasItsLabelAsNameAndTheFirstPageOpens)
{
    MediaMain window(Source::parse(dir_.file("film.avi")), current, frame_);
    window.Show();
    guitest::pump();
    EXPECT_EQ(window.book()->GetSelection(), 0) << "the VIDEO page first";
    auto& video = *window.pages().video;
    const std::pair<wxWindow*, std::string> named[] = {
        {video.spinCtrl1, "Width"},
        {video.spinCtrl2, "Height"},
        {video.spinCtrl3, "Frames Per Second"},
        {misc(window).outputFolder, "Output Folder"},
        {misc(window).temporaryFolder, "Temporary Folder"},
        {misc(window).thumbnail, "Select Thumbnail"},
        {misc(window).previewSize, "Preview size (seconds)"},
        {misc(window).versionChoice, "DPG Version"},
        {misc(window).qualityChoice, "Quality"},
    };
    for (const auto& [control, name] : named)
        EXPECT_EQ(Accessible::name(control), name) << control->GetName();
    // Every input of every page has a name of its own.
    std::function<void(wxWindow*)> visit = [&](wxWindow* parent) {
        for (wxWindow* child : parent->GetChildren()) {
            const bool input =
                dynamic_cast<wxTextCtrl*>(child) || dynamic_cast<wxSpinCtrl*>(child) || dynamic_cast<wxChoice*>(child);
            if (input && child->IsShown()) {
                const std::string name = Accessible::name(child);
                EXPECT_FALSE(name.empty()) << child->GetName();
                if (auto* choice = dynamic_cast<wxChoice*>(child)) {
                    EXPECT_NE(name, choice->GetStringSelection().utf8_string()) << "named by its value";
                }
            }
            visit(child);
        }
    };
    visit(window.book());
}
