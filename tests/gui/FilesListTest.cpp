// The list of sources as a user drives it: the sequence that crashed the
// earlier list, one row per file however it is named, the window and its
// columns resized and remembered, the commands that have nothing to act on,
// and the keys of the window.
#include "gui/WindowFixture.h"

#include <wx/toolbook.h>
#include <wx/uiaction.h>

#include <filesystem>

using guitest::ChooserAnswers;
using guitest::ModalAnswers;
namespace fs = std::filesystem;

namespace {

// Sends a key with modifiers as the keyboard would, through the focused window.
void pressKey(wxWindow* focus, int key, int modifiers = wxMOD_NONE)
{
    focus->SetFocus();
    guitest::pump();
    wxUIActionSimulator keyboard;
    keyboard.Char(key, modifiers);
    for (int i = 0; i < 10; ++i) {
        guitest::pump();
        wxMilliSleep(10);
    }
}

}  // namespace

TEST_F(WindowTest, DeletingTheSelectedRowThenExtendingTheSelectionKeepsTheWindow)
{
    std::vector<std::string> paths;
    for (const char* name : {"1.avi", "2.avi", "3.avi"}) {
        paths.push_back(dir_.file(name));
        testenv::writeFile(paths.back(), "x");
    }
    files().addFilesFromList(paths);
    select({2});
    click("deleteMedia");
    EXPECT_EQ(files().sources(), (std::vector<std::string>{paths[0], paths[1]}));
    EXPECT_EQ(files().list()->selectedRows(), std::vector<int>{1}) << "the row after the removed one is selected";
    // Shift+Home, then Shift and a click on the first row: the earlier list died here.
    pressKey(files().list(), WXK_HOME, wxMOD_SHIFT);
    wxUIActionSimulator mouse;
    const wxRect first = files().list()->GetItemRect(files().list()->RowToItem(0));
    mouse.MouseMove(files().list()->GetMainWindow()->ClientToScreen(first.GetPosition() + wxPoint(10, first.height / 2)));
    mouse.KeyDown(WXK_SHIFT);
    mouse.MouseClick();
    mouse.KeyUp(WXK_SHIFT);
    guitest::pump();
    EXPECT_EQ(files().list()->selectedRows(), (std::vector<int>{0, 1}));
    click("deleteMedia");
    EXPECT_TRUE(files().sources().empty());
}

TEST_F(WindowTest, OneRowPerFileHoweverItIsNamed)
{
    const std::string x = dir_.file("x.mp4");
    testenv::writeFile(x, "x");
    fs::create_directory(dir_.file("sub"));
    const fs::path saved = fs::current_path();
    fs::current_path(dir_.path());
    ChooserAnswers chooser({{x}});
    files().addFilesFromList({"x.mp4", "./x.mp4", "sub/../x.mp4"});  // the command line
    click("addMedia");
    click("addFile");  // the chooser
    wxArrayString dropped;
    dropped.Add(wxString::FromUTF8(dir_.path() + "/./sub/../x.mp4"));
    dynamic_cast<FileDropTarget*>(files().list()->GetDropTarget())->OnDropFiles(0, 0, dropped);
    fs::current_path(saved);
    EXPECT_EQ(files().sources(), std::vector<std::string>{x});
    // The name where the eye looks first, its folder after it.
    EXPECT_EQ(files().list()->GetTextValue(0, FilesList::NameColumn).utf8_string(), "x.mp4");
    EXPECT_EQ(files().list()->GetTextValue(0, FilesList::FolderColumn).utf8_string(), dir_.path());
}

TEST_F(WindowTest, TheWindowResizesAndRemembersItsSizeAndColumns)
{
    EXPECT_TRUE(frame_->HasFlag(wxRESIZE_BORDER));
    EXPECT_TRUE(frame_->HasFlag(wxMAXIMIZE_BOX));
    const wxSize before = frame_->GetClientSize();
    const wxSize listBefore = files().list()->GetSize();
    frame_->SetClientSize(before + wxSize(300, 200));
    frame_->Layout();
    guitest::pump();
    const wxSize listAfter = files().list()->GetSize();
    EXPECT_GE(listAfter.GetWidth(), listBefore.GetWidth() + 250) << "the list takes the growth";
    EXPECT_GE(listAfter.GetHeight(), listBefore.GetHeight() + 150);
    files().list()->setColumnWidths({260, 200, 90, 120, 240});
    for (int i = 0; i < 20; ++i) {
        guitest::pump();
        wxMilliSleep(10);
    }
    std::vector<int> widths = files().list()->columnWidths();
    widths.pop_back();  // the last column takes what is left
    EXPECT_EQ(widths, (std::vector<int>{260, 200, 90, 120}));
    frame_->rememberState();
    frame_->Destroy();
    guitest::pump();

    frame_ = MainFrame::create(std::vector<std::string>{});
    for (int i = 0; i < 20; ++i) {
        guitest::pump();
        wxMilliSleep(10);
    }
    EXPECT_EQ(frame_->GetClientSize(), before + wxSize(300, 200));
    std::vector<int> restored = files().list()->columnWidths();
    restored.pop_back();
    EXPECT_EQ(restored, widths);
    guitest::screenshot(frame_, "main-resized-en");
}

TEST_F(WindowTest, CommandsWithNothingToActOnAreDisabled)
{
    auto enabled = [&](const char* name) { return wxWindow::FindWindowByName(name, frame_)->IsEnabled(); };
    const char* onSelection[] = {"deleteMedia", "deleteSettings"};
    const char* onOne[] = {"mediaInfo", "playMedia", "dpgPreview", "setSettings"};
    EXPECT_FALSE(enabled("startEncoding")) << "an empty list";
    for (const char* name : onSelection)
        EXPECT_FALSE(enabled(name)) << name;
    for (const char* name : onOne)
        EXPECT_FALSE(enabled(name)) << name;

    testenv::writeFile(dir_.file("a.avi"), "x");
    testenv::writeFile(dir_.file("b.avi"), "x");
    testenv::writeFile(dir_.file("c.dpg"), std::string("DPG4") + std::string(60, '\0'));
    files().addFilesFromList({dir_.file("a.avi"), dir_.file("b.avi"), dir_.file("c.dpg")});
    EXPECT_TRUE(enabled("startEncoding"));
    for (const char* name : onSelection)
        EXPECT_FALSE(enabled(name)) << name << " with no selection";
    select({0});
    for (const char* name : onSelection)
        EXPECT_TRUE(enabled(name)) << name;
    for (const char* name : onOne)
        EXPECT_TRUE(enabled(name)) << name;
    select({0, 1});
    for (const char* name : onSelection)
        EXPECT_TRUE(enabled(name)) << name;
    for (const char* name : onOne)
        EXPECT_FALSE(enabled(name)) << name << " with two selected";
    select({2});
    EXPECT_FALSE(enabled("setSettings")) << "a DPG file takes no individual settings";
    EXPECT_TRUE(enabled("mediaInfo"));
    select({0, 1, 2});
    click("deleteMedia");
    EXPECT_FALSE(enabled("startEncoding"));
    EXPECT_FALSE(enabled("deleteMedia"));
}

TEST_F(WindowTest, KeysOfTheWindow)
{
    wxToolbook* book = frame_->notebook1;
    testenv::writeFile(dir_.file("a.avi"), "x");
    testenv::writeFile(dir_.file("b.avi"), "x");
    wxWindow* start = wxWindow::FindWindowByName("startEncoding", frame_);

    pressKey(start, WXK_PAGEDOWN, wxMOD_CONTROL);
    EXPECT_EQ(book->GetSelection(), MainFrame::VIDEO);
    pressKey(book->GetCurrentPage(), WXK_TAB, wxMOD_CONTROL);
    EXPECT_EQ(book->GetSelection(), MainFrame::AUDIO);
    pressKey(book->GetCurrentPage(), WXK_PAGEUP, wxMOD_CONTROL);
    EXPECT_EQ(book->GetSelection(), MainFrame::VIDEO);
    pressKey(book->GetCurrentPage(), WXK_TAB, wxMOD_CONTROL | wxMOD_SHIFT);
    EXPECT_EQ(book->GetSelection(), MainFrame::MAIN);
    pressKey(book->GetCurrentPage(), WXK_PAGEUP, wxMOD_CONTROL);
    EXPECT_EQ(book->GetSelection(), MainFrame::MISC) << "round, and never onto HELP";

    // Ctrl+O from an option page: the Files page and its chooser.
    {
        ChooserAnswers chooser({{dir_.file("a.avi"), dir_.file("b.avi")}});
        pressKey(book->GetCurrentPage(), 'O', wxMOD_CONTROL);
        ASSERT_EQ(chooser.requests().size(), 1u);
    }
    EXPECT_EQ(book->GetSelection(), MainFrame::MAIN);
    EXPECT_EQ(files().sources().size(), 2u);

    pressKey(start, 'A', wxMOD_CONTROL);
    EXPECT_EQ(files().list()->selectedRows(), (std::vector<int>{0, 1}));
    EXPECT_TRUE(wxWindow::FindWindowByName("deleteMedia", frame_)->IsEnabled());
    pressKey(files().list(), WXK_DELETE);
    EXPECT_TRUE(files().sources().empty());

    // F1: the guide, through a stand-in opener that records what it opens.
    guitest::StandInOpener opener;
    pressKey(start, WXK_F1);
    EXPECT_EQ(opener.opened(), MainFrame::userGuideAddress() + "\n");
}

TEST_F(WindowTest, HelpWithoutABrowserSaysWhereTheGuideIs)
{
    // An opener that finds no browser, as xdg-open does on a bare system.
    guitest::StandInOpener opener(guitest::StandInOpener::Kind::FindsNothing);
    ModalAnswers answers({ModalAnswers::press(wxID_OK)});
    frame_->openUserGuide();
    for (int i = 0; i < 200 && answers.seen().empty(); ++i) {
        guitest::pump();
        wxMilliSleep(20);
    }
    ASSERT_EQ(answers.seen().size(), 1u);
    EXPECT_EQ(answers.seen()[0].title, "ERROR");
    EXPECT_NE(answers.seen()[0].message.find(MainFrame::userGuideAddress()), std::string::npos)
        << answers.seen()[0].message;
}

TEST_F(WindowTest, ChoosersFilterTheirFilesAndStartWhereTheLastEndedAcrossRuns)
{
    testenv::TempDir films;
    testenv::writeFile(films.file("a.mkv"), "x");
    {
        ChooserAnswers chooser({{films.file("a.mkv")}});
        files().chooseFiles();
        ASSERT_EQ(chooser.requests().size(), 1u);
        EXPECT_EQ(chooser.requests()[0].filter, Dialogs::FileFilter::VideoFiles);
    }
    const wxString video = Dialogs::wildcard(Dialogs::FileFilter::VideoFiles);
    EXPECT_EQ(video.BeforeFirst('|'), "Video files");
    EXPECT_NE(video.Find("*.mkv;*.MKV"), wxNOT_FOUND);
    EXPECT_TRUE(video.EndsWith("|All files|*"));
    const wxString subtitles = Dialogs::wildcard(Dialogs::FileFilter::Subtitles);
    EXPECT_EQ(subtitles.BeforeFirst('|'), "Subtitles");
    EXPECT_NE(subtitles.Find("*.srt;*.SRT"), wxNOT_FOUND);

    // The next run: the list is empty, the chooser opens where the last one ended.
    frame_->Destroy();
    guitest::pump();
    frame_ = MainFrame::create(std::vector<std::string>{});
    guitest::pump();
    ChooserAnswers chooser({{}, {}});
    files().chooseFiles();
    // A chooser given no folder of its own (an empty subtitles field) starts there too.
    Dialogs::chooseFile(frame_, "Select a subtitles file", "", Dialogs::FileFilter::Subtitles);
    ASSERT_EQ(chooser.requests().size(), 2u);
    EXPECT_EQ(chooser.requests()[0].folder, films.path());
    EXPECT_EQ(chooser.requests()[1].folder, films.path());
    EXPECT_EQ(chooser.requests()[1].filter, Dialogs::FileFilter::Subtitles);
}
