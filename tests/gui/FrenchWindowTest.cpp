// A French run shows no English: every label, button, choice, column and page
// of the main window, the per-media window, the Add DVD dialog, the failure
// dialog and the abort question (its buttons included) reads in French.
#include "gui/WindowFixture.h"

#include "gui/Accessible.h"
#include "gui/AddDvdDialog.h"
#include "gui/CustomProgressDialog.h"
#include "gui/FilesList.h"
#include "gui/MediaMainFrame.h"

#include <wx/bookctrl.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/msgdlg.h>
#include <wx/stattext.h>

#include <fstream>
#include <regex>
#include <set>

using guitest::ModalAnswers;

namespace {

// The English texts that French translates differently: a text shown as one
// of these is English left in the French window.
std::set<std::string> englishTexts()
{
    // The toolkit's stock labels ("OK" reads the same in French).
    std::set<std::string> english = {"Yes", "No", "Cancel", "Close", "Save", "Open", "Apply", "Help"};
    std::ifstream po(RUVIX_SOURCE_DIR "/po/fr.po");
    const std::string text((std::istreambuf_iterator<char>(po)), std::istreambuf_iterator<char>());
    const std::regex entry("\nmsgid \"((?:[^\"\\\\]|\\\\.)+)\"\nmsgstr \"((?:[^\"\\\\]|\\\\.)*)\"");
    for (std::sregex_iterator it(text.begin(), text.end(), entry), end; it != end; ++it)
        if ((*it)[1].str() != (*it)[2].str())
            english.insert((*it)[1].str());
    return english;
}

std::string plain(const wxString& label)
{
    return wxStripMenuCodes(label).Strip(wxString::both).utf8_string();
}

// Every text a user reads or hears in window and below it.
void collect(wxWindow* window, std::vector<std::string>& texts)
{
    texts.push_back(Accessible::name(window));
    if (auto* control = dynamic_cast<wxControl*>(window))
        texts.push_back(plain(control->GetLabelText()));
    if (auto* choice = dynamic_cast<wxChoice*>(window))
        for (const wxString& item : choice->GetStrings())
            texts.push_back(plain(item));
    if (auto* book = dynamic_cast<wxBookCtrlBase*>(window))
        for (std::size_t i = 0; i < book->GetPageCount(); ++i)
            texts.push_back(plain(book->GetPageText(i)));
    if (auto* list = dynamic_cast<wxDataViewCtrl*>(window))
        for (unsigned c = 0; c < list->GetColumnCount(); ++c)
            texts.push_back(plain(list->GetColumn(c)->GetTitle()));
    if (auto* tlw = dynamic_cast<wxTopLevelWindow*>(window))
        texts.push_back(plain(tlw->GetTitle()));
    for (wxWindow* child : window->GetChildren())
        collect(child, texts);
}

}  // namespace

class FrenchWindow : public WindowTest {
protected:
    void SetUp() override
    {
        guitest::useLanguage("fr");
        WindowTest::SetUp();
    }
    void TearDown() override
    {
        WindowTest::TearDown();
        guitest::useLanguage("en");
    }

    // The English texts among what window shows.
    std::vector<std::string> englishIn(wxWindow* window)
    {
        static const std::set<std::string> english = englishTexts();
        std::vector<std::string> texts, found;
        collect(window, texts);
        for (const std::string& text : texts)
            if (english.count(text))
                found.push_back(text);
        return found;
    }
};

TEST_F(FrenchWindow, NoEnglishLeftInAnyWindowOrDialog)
{
    testenv::writeFile(dir_.file("film.avi"), "x");
    files().addFilesFromList({dir_.file("film.avi")});
    EXPECT_EQ(englishIn(frame_), std::vector<std::string>{}) << "main window";
    click("addMedia");
    EXPECT_EQ(englishIn(frame_), std::vector<std::string>{}) << "add buttons";
    click("cancelAdd");

    AddDvdDialog dvd(frame_, current().dpg_dvddevice);
    EXPECT_EQ(englishIn(&dvd), std::vector<std::string>{}) << "Add DVD";

    {
        MediaMain window(Source::parse(dir_.file("film.avi")), current(), frame_);
        EXPECT_EQ(englishIn(&window), std::vector<std::string>{}) << "individual settings";
    }

    // The abort question: buttons that say what they do, in French.
    std::string yes, no;
    ModalAnswers answers({[&](wxDialog& dialog) {
        auto& box = dynamic_cast<wxMessageDialogBase&>(dialog);
        // The desktop marks the mnemonic with "_".
        yes = plain(box.GetYesLabel());
        no = plain(box.GetNoLabel());
        std::erase(yes, '_');
        std::erase(no, '_');
        return static_cast<int>(wxID_NO);
    }});
    CustomProgressDialog progress(frame_, 1, 103);
    EXPECT_EQ(englishIn(&progress), std::vector<std::string>{}) << "progress";
    wxCommandEvent press(wxEVT_BUTTON);
    progress.onAbort(press);
    EXPECT_EQ(yes, "Abandonner");
    EXPECT_EQ(no, "Continuer l'encodage");

    FailureDialog failure(frame_, "x", "ERROR ON MENCODER\n\nout", _("ERROR"));
    EXPECT_EQ(englishIn(&failure), std::vector<std::string>{}) << "failure";
    guitest::screenshot(&failure, "failure-stock-fr");
}

// Sizes read as a French user writes them: the decimal comma of a French
// locale (made here, as a user's system has it) and the catalogue's unit words.
TEST_F(FrenchWindow, SizesUseTheLocalesNumbersAndTheCataloguesUnits)
{
    ASSERT_TRUE(guitest::useNumbersOf("fr"));
    struct Case {
        std::uintmax_t bytes;
        const char* text;
    };
    const Case cases[] = {{1000, "1000 octets"}, {260506, "254,4 Ko"}, {5u << 20, "5,0 Mo"}, {3ull << 30, "3,0 Go"}};
    for (const Case& c : cases)
        EXPECT_EQ(FilesList::humanSize(c.bytes).utf8_string(), c.text) << c.bytes;
    EXPECT_EQ(FilesList::oneDecimal(0.94).utf8_string(), "0,9");  // the speed of a batch

    const std::string clip = dir_.file("dix.mkv");
    testenv::ffmpeg({"-f", "lavfi", "-i", "testsrc=duration=10:rate=25:size=160x120", "-f", "lavfi", "-i",
                     "sine=duration=10", "-c:v", "mpeg4", "-c:a", "mp2", clip});
    files().addFilesFromList({clip});
    for (int i = 0; i < 200 && files().list()->sizeText(0).empty(); ++i) {
        guitest::pump();
        wxMilliSleep(20);
    }
    const std::string size = files().list()->sizeText(0).utf8_string();
    guitest::useNumbersOf("en");
    EXPECT_TRUE(std::regex_match(size, std::regex("environ 50[0-9],[0-9] Ko"))) << size;
}

TEST(UserGuide, HelpOpensTheGuideOfTheWindowsLanguage)
{
    const struct {
        const char* lang;
        const char* file;
        const char* title;
    } cases[] = {
        {"en", "user-guide.html", "<title>Ruvix user guide</title>"},
        {"fr", "user-guide.fr.html", "<title>Guide de l'utilisateur de Ruvix</title>"},
        {"es_ES.UTF-8", "user-guide.es.html", "<title>Guía del usuario de Ruvix</title>"},
        {"ca", "user-guide.ca.html", "<title>Guia de l'usuari de Ruvix</title>"},
        {"sv", "user-guide.sv.html", "<title>Användarhandbok för Ruvix</title>"},
    };
    for (const auto& c : cases) {
        guitest::useLanguage(c.lang);
        const std::string guide = MainFrame::userGuideAddress();
        EXPECT_EQ(std::filesystem::path(guide).filename().string(), c.file) << c.lang;
        EXPECT_NE(testenv::readFile(guide).find(c.title), std::string::npos) << guide;
    }
    guitest::useLanguage("en");
}
