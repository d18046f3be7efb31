// Pictures of the main window's pages (and of a batch running in the list) and
// an error dialog in English and French, for looking at (build/screenshots).
#include "gui/WindowFixture.h"

#include <wx/collpane.h>
#include <wx/timer.h>
#include <wx/toolbook.h>

#include <cstdio>
#include <filesystem>
#include <functional>

// Walks the main window through its pages and a real batch, saving a picture at each stage. The
// parameter is a language code that sets the texts and number format and ends each picture's name,
// so the runs don't overwrite each other. The tests check that pictures were saved and that the
// wanted moments came up; what the pictures show is left to the eye. The batch test catches
// passing states through a timer and a dialog answer, both set up before encoding starts.
class Screenshots : public WindowTest, public ::testing::WithParamInterface<const char*> {
protected:
    void SetUp() override
    {
        guitest::useLanguage(GetParam());
        ASSERT_TRUE(guitest::useNumbersOf(GetParam()));
        WindowTest::SetUp();
    }
    void TearDown() override
    {
        // The window goes first, then English returns, because language and number format outlive
        // the test and would leak into later ones.
        WindowTest::TearDown();
        guitest::useLanguage("en");
        guitest::useNumbersOf("en");
    }
};

TEST_P(Screenshots, PagesProgressAndErrors)
{
    const std::string lang = GetParam();
    testenv::writeFile(dir_.file("Holiday film.avi"), "x");
    testenv::writeFile(dir_.file("old.dpg"), std::string("DPG4") + std::string(60, '\0'));
    files().addFilesFromList({dir_.file("Holiday film.avi"), dir_.file("old.dpg")});
    wxToolbook* book = frame_->notebook1;
    // Stops before the last page: with six pages, 0 to 4 are pictured. Adding one to page, rather
    // than subtracting from the unsigned count, also keeps an empty book from wrapping round.
    for (std::size_t page = 0; page + 1 < book->GetPageCount(); ++page) {
        book->ChangeSelection(page);
        EXPECT_FALSE(guitest::screenshot(frame_, "page" + std::to_string(page) + "-" + lang).empty());
    }
    book->ChangeSelection(0);
    click("addMedia");
    EXPECT_FALSE(guitest::screenshot(frame_, "page0-add-" + lang).empty());
    click("cancelAdd");

    {
        OutputTextDialog dialog(frame_, "ERROR ON MENCODER\n\nCannot open demuxer.\n\nExiting...", _("ERROR"));
        // Show, not ShowModal, returns at once so the picture can be taken; the block's end
        // destroys the dialog.
        dialog.Show();
        EXPECT_FALSE(guitest::screenshot(&dialog, "error-output-" + lang).empty());
    }
}

TEST_P(Screenshots, FilesPageWithManyLongNamesDuringAndAfterABatch)
{
    const std::string lang = GetParam();
    // Two hundred files with long names in a deep folder: the names must still be told apart.
    const std::string deep = dir_.file("Recordings from the family archive/2019 summer holidays in the mountains");
    std::filesystem::create_directories(deep);
    std::vector<std::string> many;
    for (int i = 1; i <= 200; ++i) {
        char name[128];
        std::snprintf(name, sizeof name, "Holiday in the mountains with the whole family - episode %03d.avi", i);
        many.push_back(deep + "/" + name);
        testenv::writeFile(many.back(), "x");
    }
    files().addFilesFromList(many);
    frame_->SetClientSize(frame_->GetClientSize() + wxSize(200, 120));
    files().selectRows({4, 5});
    EXPECT_FALSE(guitest::screenshot(frame_, "files-200-long-names-" + lang).empty());

    // A batch of three: a good clip, a broken file, a good clip whose name is taken.
    files().selectRows({});
    // Row numbers 0 to 199, one for each file added above, so the batch's sources start again at
    // row 0.
    std::vector<int> all(200);
    for (int i = 0; i < 200; ++i)
        all[static_cast<std::size_t>(i)] = i;
    files().list()->remove(all);
    const std::string first = deep + "/Holiday in the mountains with the whole family - the long walk.mkv";
    const std::string broken = deep + "/Holiday in the mountains with the whole family - broken copy.avi";
    const std::string last = deep + "/Holiday in the mountains with the whole family - the lake.mkv";
    for (const std::string& path : {first, last})
        testenv::ffmpeg({"-f", "lavfi", "-i", "testsrc=duration=5:rate=25:size=160x120", "-f", "lavfi", "-i",
                         "sine=duration=5", "-ac", "2", "-c:v", "mpeg4", "-c:a", "mp2", path});
    testenv::writeFile(broken, std::string(4096, 'x'));
    testenv::writeFile(deep + "/Holiday in the mountains with the whole family - the lake.dpg", "taken");
    files().addFilesFromList({first, broken, last});
    bool during = false;
    // Looks every 50 ms at row 2, the third source; the flag keeps the first moment past 20
    // percent and stops later ticks from replacing that picture.
    guitest::Ticker watch(50, [&] {
        const RowStatus& status = files().list()->status(2);
        if (!during && status.kind == RowStatus::Kind::Encoding && status.percent > 20) {
            during = true;
            guitest::screenshot(frame_, "files-during-batch-" + lang);
        }
    });
    bool failureShot = false;
    guitest::ModalAnswers answers({[&](wxDialog& dialog) {
        if (auto* failure = dynamic_cast<FailureDialog*>(&dialog)) {
            // Shown by hand for the pictures and hidden again before wxID_OK is returned as its
            // answer. Expanding the details changes the size needed, hence the new layout and fit
            // before the second picture.
            dialog.Show();
            failureShot = !guitest::screenshot(&dialog, "failure-" + lang).empty();
            failure->detailsPane()->Expand();
            dialog.Layout();
            dialog.Fit();
            guitest::screenshot(&dialog, "failure-details-" + lang);
            dialog.Hide();
        }
        return static_cast<int>(wxID_OK);
    }});
    // The batch runs within this click, so both flags are final once it returns.
    click("startEncoding");
    watch.Stop();
    EXPECT_TRUE(during);
    EXPECT_TRUE(failureShot);
    EXPECT_FALSE(guitest::screenshot(frame_, "files-after-batch-" + lang).empty());
}

INSTANTIATE_TEST_SUITE_P(Languages, Screenshots, ::testing::Values("en", "fr"));
