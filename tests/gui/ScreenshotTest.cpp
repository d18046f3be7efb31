// Pictures of the main window's pages, the progress dialog and an error
// dialog in English and French, for looking at (build/screenshots).
#include "gui/WindowFixture.h"

#include "gui/CustomProgressDialog.h"

#include <wx/toolbook.h>

class Screenshots : public WindowTest, public ::testing::WithParamInterface<const char*> {
protected:
    void SetUp() override
    {
        guitest::useLanguage(GetParam());
        WindowTest::SetUp();
    }
    void TearDown() override
    {
        WindowTest::TearDown();
        guitest::useLanguage("en");
    }
};

TEST_P(Screenshots, PagesProgressAndErrors)
{
    const std::string lang = GetParam();
    testenv::writeFile(dir_.file("Holiday film.avi"), "x");
    testenv::writeFile(dir_.file("old.dpg"), std::string("DPG4") + std::string(60, '\0'));
    files().addFilesFromList({dir_.file("Holiday film.avi"), dir_.file("old.dpg")});
    wxToolbook* book = frame_->notebook1;
    for (std::size_t page = 0; page + 1 < book->GetPageCount(); ++page) {
        book->ChangeSelection(page);
        EXPECT_FALSE(guitest::screenshot(frame_, "page" + std::to_string(page) + "-" + lang).empty());
    }
    book->ChangeSelection(0);
    click("addMedia");
    EXPECT_FALSE(guitest::screenshot(frame_, "page0-add-" + lang).empty());
    click("cancelAdd");

    {
        CustomProgressDialog dialog(frame_, 3, 103);
        dialog.Show();
        dialog.doProgress(140, "Holiday film.avi - " + std::string(wxGetTranslation("Encoding in progress").utf8_str()) +
                                   ": 36%");
        EXPECT_FALSE(guitest::screenshot(&dialog, "progress-" + lang).empty());
    }
    {
        OutputTextDialog dialog(frame_, "ERROR ON MENCODER\n\nCannot open demuxer.\n\nExiting...", _("ERROR"));
        dialog.Show();
        EXPECT_FALSE(guitest::screenshot(&dialog, "error-output-" + lang).empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Languages, Screenshots, ::testing::Values("en", "fr"));
