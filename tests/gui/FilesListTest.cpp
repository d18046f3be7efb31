// The list of sources as a user drives it: the sequence that crashed the
// earlier list, one row per file however it is named, the window and its
// columns resized and remembered, the commands that have nothing to act on,
// and the keys of the window.
#include "gui/WindowFixture.h"

#include "common/MediaFixtures.h"
#include "gui/options/AudioPanel.h"
#include "gui/options/VideoPanel.h"

#include <wx/toolbook.h>
#include <wx/uiaction.h>

#include <dlfcn.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <stdexcept>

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

// Presses a key where the keyboard is now (nothing focused first).
void pressHere(int key, int modifiers = wxMOD_NONE)
{
    wxUIActionSimulator keyboard;
    keyboard.Char(key, modifiers);
    for (int i = 0; i < 10; ++i) {
        guitest::pump();
        wxMilliSleep(10);
    }
}

std::string focusName()
{
    wxWindow* focus = wxWindow::FindFocus();
    return focus ? focus->GetName().utf8_string() : "nothing";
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
    EXPECT_EQ(guitest::texts(files().sources()), (std::vector<std::string>{paths[0], paths[1]}));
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
    EXPECT_EQ(guitest::texts(files().sources()), std::vector<std::string>{x});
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
    widths.erase(widths.begin());  // the names take what is left
    EXPECT_EQ(widths, (std::vector<int>{200, 90, 120, 240}));
    frame_->Move(123, 87);
    guitest::pump();
    frame_->rememberState();
    const Settings kept = current();  // what the window showed
    frame_->Destroy();
    guitest::pump();

    frame_ = MainFrame::create(kept, std::vector<std::string>{});
    for (int i = 0; i < 20; ++i) {
        guitest::pump();
        wxMilliSleep(10);
    }
    EXPECT_EQ(frame_->GetClientSize(), before + wxSize(300, 200));
    EXPECT_EQ(frame_->GetPosition(), wxPoint(123, 87)) << "the place is remembered too";
    std::vector<int> restored = files().list()->columnWidths();
    restored.erase(restored.begin());
    EXPECT_EQ(restored, widths);
    guitest::screenshot(frame_, "main-resized-en");
}

TEST_F(WindowTest, CommandsWithNothingToActOnAreDisabled)
{
    auto enabled = [&](const char* name) { return wxWindow::FindWindowByName(name, frame_)->IsEnabled(); };
    const char* onSelection[] = {"deleteMedia"};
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

    // Individual settings can be deleted only where there are some.
    EXPECT_FALSE(enabled("deleteSettings")) << "no row has settings of its own";
    select({0, 1});
    EXPECT_FALSE(enabled("deleteSettings")) << "no selected row has settings of its own";
    testenv::writeFile(ConfigurationManager::getMediaConfiguration(Source::parse(dir_.file("b.avi"))), "[VIDEO]\n");
    files().refreshStates();
    EXPECT_TRUE(enabled("deleteSettings")) << "b.avi has settings of its own";
    select({0});
    EXPECT_FALSE(enabled("deleteSettings"));
    select({1});
    click("deleteSettings");
    EXPECT_EQ(files().stateOf(1), "NO");
    EXPECT_FALSE(enabled("deleteSettings")) << "once deleted, there is nothing left to delete";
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
    const Settings kept = current();  // what the window showed
    frame_->Destroy();
    guitest::pump();
    frame_ = MainFrame::create(kept, std::vector<std::string>{});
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

// A keyboard user is never left with nothing focused: a page switched to
// gives the keyboard to its first control, so the next Ctrl+PgDn works too;
// a dialog or chooser that closes gives it back to where it was.
TEST_F(WindowTest, TheKeyboardFollowsThePagesAndComesBackAfterEveryDialog)
{
    wxToolbook* book = frame_->notebook1;
    files().list()->SetFocus();
    guitest::pump();
    ASSERT_EQ(wxWindow::FindFocus(), files().list()->GetMainWindow()) << focusName();

    pressHere(WXK_PAGEDOWN, wxMOD_CONTROL);
    EXPECT_EQ(book->GetSelection(), MainFrame::VIDEO);
    EXPECT_EQ(wxWindow::FindFocus(), static_cast<wxWindow*>(pages().video->spinCtrl1))
        << "Width, the first control of the page, has " << focusName();
    pressHere(WXK_PAGEDOWN, wxMOD_CONTROL);
    EXPECT_EQ(book->GetSelection(), MainFrame::AUDIO) << "the second Ctrl+PgDn works too";
    EXPECT_TRUE(book->GetCurrentPage()->IsDescendant(wxWindow::FindFocus())) << focusName();
    pressHere(WXK_TAB, wxMOD_CONTROL);
    EXPECT_EQ(book->GetSelection(), MainFrame::SUBTITLES) << "Ctrl+Tab switches the page";
    pressHere(WXK_PAGEUP, wxMOD_CONTROL);
    pressHere(WXK_PAGEUP, wxMOD_CONTROL);
    pressHere(WXK_PAGEUP, wxMOD_CONTROL);
    EXPECT_EQ(book->GetSelection(), MainFrame::MAIN);
    EXPECT_EQ(wxWindow::FindFocus(), files().list()->GetMainWindow()) << focusName();

    // Each dialog closes with the keyboard where it was: on the list.
    const std::string clip = fixtures::clip(dir_.path(), "clip.mkv", 1);
    files().addFilesFromList({clip});
    files().selectRows({0});
    const struct {
        const char* button;
        const char* what;
    } dialogs[] = {{"mediaInfo", "Media Info"}, {"setSettings", "the individual settings window"}};
    for (const auto& dialog : dialogs) {
        files().list()->SetFocus();
        guitest::pump();
        ModalAnswers answers({ModalAnswers::press(wxID_CANCEL)});
        click(dialog.button);
        for (int i = 0; i < 10; ++i) {
            guitest::pump();
            wxMilliSleep(10);
        }
        EXPECT_EQ(answers.left(), 0u) << dialog.what;
        EXPECT_EQ(wxWindow::FindFocus(), files().list()->GetMainWindow())
            << "after " << dialog.what << ": " << focusName();
    }
    // The file chooser, by Ctrl+O: a modal window over all the others while it is open.
    files().list()->SetFocus();
    guitest::pump();
    int asked = 0;
    Dialogs::setChooserAnswerForTests([&](const Dialogs::ChooserRequest&) {
        ++asked;
        wxWindowDisabler modal;
        guitest::pump();
        return std::vector<std::string>{};
    });
    pressHere('O', wxMOD_CONTROL);
    Dialogs::setChooserAnswerForTests({});
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(wxWindow::FindFocus(), files().list()->GetMainWindow()) << "after the chooser: " << focusName();
    pressHere(WXK_PAGEDOWN, wxMOD_CONTROL);
    EXPECT_EQ(book->GetSelection(), MainFrame::VIDEO) << "the window's keys work at once";
}

namespace {

// The width a column's header button needs to show its title whole.
int headerWidth(wxDataViewColumn* column)
{
    using GetButton = void* (*)(void*);
    using PreferredWidth = void (*)(void*, int*, int*);
    static const auto getButton = reinterpret_cast<GetButton>(dlsym(RTLD_DEFAULT, "gtk_tree_view_column_get_button"));
    static const auto preferredWidth =
        reinterpret_cast<PreferredWidth>(dlsym(RTLD_DEFAULT, "gtk_widget_get_preferred_width"));
    if (!getButton || !preferredWidth)
        throw std::runtime_error("GTK's header functions are missing");
    int minimum = 0, natural = 0;
    preferredWidth(getButton(column->GetGtkHandle()), &minimum, &natural);
    return natural;
}

}  // namespace

// The first start shows every column, in English and in French; a larger
// window gives its width to the names (long names that differ only in their
// middle stay apart), the status keeps what it needs.
TEST_F(WindowTest, EveryColumnIsSeenAtFirstAndTheNamesTakeTheGrowth)
{
    auto visibleWidth = [&] { return files().list()->GetClientSize().GetWidth(); };
    auto columnsWidth = [&] {
        int sum = 0;
        for (int width : files().list()->columnWidths())
            sum += width;
        return sum;
    };
    for (const char* lang : {"en", "fr"}) {
        const Settings kept = current();  // what the window showed
        frame_->Destroy();
        guitest::pump();
        guitest::useLanguage(lang);
        frame_ = MainFrame::create(kept, std::vector<std::string>{});
        for (int i = 0; i < 20; ++i) {
            guitest::pump();
            wxMilliSleep(10);
        }
        EXPECT_LE(columnsWidth(), visibleWidth()) << lang << ": the Status column is on screen";
        EXPECT_GE(files().list()->columnWidths()[FilesList::NameColumn], FilesList::kNameWidth) << lang;
        // No header but the names' is cut ("Taille du DP…"): each header
        // button, as GTK would draw it whole, fits its column.
        for (unsigned c = 0; c < FilesList::ColumnCount; ++c) {
            if (c == FilesList::NameColumn)
                continue;
            wxDataViewColumn* column = files().list()->GetColumn(c);
            EXPECT_LE(headerWidth(column), column->GetWidth()) << lang << ": " << column->GetTitle();
        }
        guitest::screenshot(frame_, std::string("main-first-start-") + lang);
    }
    guitest::useLanguage("en");

    const std::vector<int> before = files().list()->columnWidths();
    frame_->SetClientSize(frame_->GetClientSize() + wxSize(300, 0));
    frame_->Layout();
    for (int i = 0; i < 20; ++i) {
        guitest::pump();
        wxMilliSleep(10);
    }
    const std::vector<int> after = files().list()->columnWidths();
    EXPECT_GE(after[FilesList::NameColumn], before[FilesList::NameColumn] + 250) << "the names take the growth";
    EXPECT_EQ(after[FilesList::StatusColumn], before[FilesList::StatusColumn]) << "the status keeps its width";
    EXPECT_EQ(after[FilesList::FolderColumn], before[FilesList::FolderColumn]);
}

// Hovering a row (or Ctrl+F1 on it) shows the source's whole path, however
// narrow the Name and Folder columns are: the tree view's tooltip text of the
// row, read here through GTK as the tooltip is.
TEST_F(WindowTest, EveryRowShowsItsWholePathAsTooltip)
{
    const std::string folder = dir_.file("Films & <series>");
    fs::create_directories(folder);
    const std::string source = folder + "/Episode 1.avi";
    testenv::writeFile(source, "x");
    testenv::writeFile(dir_.file("b.avi"), "x");
    files().addFilesFromList({dir_.file("b.avi"), source});

    struct Iter {
        int stamp;
        void *a, *b, *c;
    };
    using GetInt = int (*)(void*);
    using GetPointer = void* (*)(void*);
    using NthChild = int (*)(void*, Iter*, void*, int);
    using Get = void (*)(void*, Iter*, ...);
    using ParseMarkup = int (*)(const char*, int, unsigned, void*, char**, void*, void*);
    using Free = void (*)(void*);
    const auto tooltipColumn = reinterpret_cast<GetInt>(dlsym(RTLD_DEFAULT, "gtk_tree_view_get_tooltip_column"));
    const auto model = reinterpret_cast<GetPointer>(dlsym(RTLD_DEFAULT, "gtk_tree_view_get_model"));
    const auto nthChild = reinterpret_cast<NthChild>(dlsym(RTLD_DEFAULT, "gtk_tree_model_iter_nth_child"));
    const auto get = reinterpret_cast<Get>(dlsym(RTLD_DEFAULT, "gtk_tree_model_get"));
    const auto parse = reinterpret_cast<ParseMarkup>(dlsym(RTLD_DEFAULT, "pango_parse_markup"));
    const auto gfree = reinterpret_cast<Free>(dlsym(RTLD_DEFAULT, "g_free"));
    ASSERT_TRUE(tooltipColumn && model && nthChild && get && parse && gfree);
    void* tree = files().list()->GtkGetTreeView();
    const int column = tooltipColumn(tree);
    ASSERT_GE(column, 0) << "the rows have a tooltip";
    const std::string expected[] = {dir_.file("b.avi"), source};
    for (int row = 0; row < 2; ++row) {
        Iter iter{};
        ASSERT_TRUE(nthChild(model(tree), &iter, nullptr, row));
        char* markup = nullptr;
        get(model(tree), &iter, column, &markup, -1);
        ASSERT_NE(markup, nullptr);
        char* text = nullptr;
        EXPECT_TRUE(parse(markup, -1, 0, nullptr, &text, nullptr, nullptr)) << markup;
        EXPECT_EQ(std::string(text ? text : ""), expected[row]);
        gfree(markup);
        gfree(text);
    }
}

// The commands on rows are the keyboard's too: the menu key and Shift+F10
// open the row menu under the current row, and it holds what a right click
// offers, with the keys of the commands that have one.
TEST_F(WindowTest, TheRowMenuOpensFromTheKeyboard)
{
    for (const char* name : {"done.avi", "failed.avi", "new.avi"})
        testenv::writeFile(dir_.file(name), "x");
    testenv::writeFile(dir_.file("done.dpg"), "x");
    files().addFilesFromList({dir_.file("done.avi"), dir_.file("failed.avi"), dir_.file("new.avi")});
    RowStatus done;
    done.kind = RowStatus::Kind::Done;
    done.output = dir_.file("done.dpg");
    files().list()->setStatus(0, done);
    RowStatus failed;
    failed.kind = RowStatus::Kind::Failed;
    files().list()->setStatus(1, failed);

    std::vector<std::pair<std::string, bool>> items;  // label, enabled
    std::map<std::string, wxAcceleratorEntry> keys;
    int opened = 0;
    files().Bind(wxEVT_MENU_OPEN, [&](wxMenuEvent& event) {
        event.Skip();
        if (!event.GetMenu())
            return;
        ++opened;
        items.clear();
        for (wxMenuItem* item : event.GetMenu()->GetMenuItems()) {
            if (item->IsSeparator())
                continue;
            const std::string label = item->GetItemLabelText().utf8_string();
            items.emplace_back(label, item->IsEnabled());
            if (std::unique_ptr<wxAcceleratorEntry> key{item->GetAccel()})
                keys[label] = *key;
        }
    });
    // Closes the menu once it is open, as Escape does.
    int closed = 0;
    guitest::Ticker escape(50, [&] {
        if (opened > closed) {
            ++closed;
            wxUIActionSimulator().Char(WXK_ESCAPE);
        }
    });
    auto has = [&](const std::string& label) {
        return std::any_of(items.begin(), items.end(), [&](const auto& item) { return item.first == label && item.second; });
    };
    auto menuBy = [&](int key, int modifiers) {
        const int before = opened;
        pressKey(files().list(), key, modifiers);
        for (int i = 0; i < 100 && (opened == before || closed < opened); ++i) {
            guitest::pump();
            wxMilliSleep(10);
        }
        return opened > before;
    };

    files().list()->SetCurrentItem(files().list()->RowToItem(0));
    files().selectRows({0});
    ASSERT_TRUE(menuBy(WXK_MENU, wxMOD_NONE)) << "the menu key opens no menu";
    EXPECT_TRUE(has("Play DPG"));
    EXPECT_TRUE(has("Open output folder"));
    EXPECT_TRUE(has("Move down"));
    EXPECT_TRUE(has("Delete Media"));
    EXPECT_EQ(keys["Delete Media"].GetKeyCode(), WXK_DELETE);
    EXPECT_EQ(keys["Move up"].GetKeyCode(), WXK_UP);
    EXPECT_EQ(keys["Move up"].GetFlags(), wxACCEL_ALT);
    EXPECT_EQ(keys["Move down"].GetKeyCode(), WXK_DOWN);

    // Down to the failed row, then Shift+F10: the row under the keyboard is the one acted on.
    pressKey(files().list(), WXK_DOWN);
    ASSERT_EQ(files().list()->selectedRows(), std::vector<int>{1});
    ASSERT_TRUE(menuBy(WXK_F10, wxMOD_SHIFT)) << "Shift+F10 opens no menu";
    EXPECT_TRUE(has("Encode again"));
    EXPECT_TRUE(has("Move up"));
    EXPECT_FALSE(has("Play DPG"));
    escape.Stop();
}
