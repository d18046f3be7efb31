// Real batches started from the window: the progress dialog, the DPG files
// checked like the command line's, Abort, a failing source among good ones,
// and how long the window thread ever goes without handling events.
#include "gui/WindowFixture.h"

#include "common/MediaFixtures.h"
#include "core/Paths.h"
#include "e2e/DpgCheck.h"
#include "gui/CustomProgressDialog.h"
#include "gui/GuiEncode.h"
#include "gui/KeepAnswering.h"
#include "gui/SourceProgress.h"
#include "gui/options/OtherPanel.h"

#include <wx/choice.h>
#include <wx/gauge.h>
#include <wx/msgdlg.h>
#include <wx/stattext.h>
#include <wx/frame.h>
#include <wx/timer.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <regex>
#include <set>

using guitest::ModalAnswers;
using guitest::Ticker;
namespace fs = std::filesystem;

namespace {

// A clip of the given length: 320x240 MPEG-4 picture, MP2 stereo sound.
std::string makeClip(const std::string& path, int seconds)
{
    const std::string s = std::to_string(seconds);
    testenv::ffmpeg({"-f", "lavfi", "-i", "testsrc=duration=" + s + ":rate=25:size=320x240", "-f", "lavfi", "-i",
                     "sine=frequency=440:sample_rate=44100:duration=" + s, "-ac", "2", "-c:v", "mpeg4", "-c:a",
                     "mp2", path});
    return path;
}

// The progress panel of the running batch, under the list of the main window.
CustomProgressDialog* progressDialog()
{
    for (wxWindow* window : wxTopLevelWindows) {
        auto* frame = dynamic_cast<MainFrame*>(window);
        if (!frame || frame->IsBeingDeleted())
            continue;
        CustomProgressDialog* d = frame->filesPanel()->batchProgress();
        return d && d->IsShownOnScreen() ? d : nullptr;
    }
    return nullptr;
}

// Files whose names show they are ours: hidden outputs, temporary files.
std::vector<std::string> leftovers(const std::string& folder)
{
    std::vector<std::string> found;
    for (const std::string& name : dpgcheck::listFolder(folder))
        if (name.rfind(".ruvix-", 0) == 0 || name.rfind("ruvix_", 0) == 0)
            found.push_back(name);
    return found;
}

}  // namespace

TEST_F(WindowTest, StartEncodingWritesACheckedDpgWithTheProgressPanel)
{
    const std::string clip = makeClip(dir_.file("clip.mkv"), 2);
    files().addFilesFromList({clip});
    int reportsSeen = 0;
    std::string lastMessage;
    Ticker watch(50, [&] {
        if (CustomProgressDialog* d = progressDialog()) {
            ++reportsSeen;
            lastMessage = d->messageText()->GetLabel().utf8_string();
        }
    });
    ModalAnswers answers;
    click("startEncoding");
    watch.Stop();
    EXPECT_EQ(answers.seen().size(), 0u) << answers.seen()[0].title;
    EXPECT_GT(reportsSeen, 0) << "the panel was shown while the batch ran";
    EXPECT_EQ(progressDialog(), nullptr) << "the panel is gone afterwards";
    EXPECT_TRUE(files().FindWindow("startEncoding")->IsShownOnScreen()) << "the batch controls are back";
    EXPECT_TRUE(frame_->IsEnabled());
    EXPECT_FALSE(wxIsBusy());
    dpgcheck::Expect expect;
    dpgcheck::check(dir_.file("clip.dpg"), expect);
    EXPECT_EQ(files().resultOf(0), "Done: clip.dpg");
    EXPECT_EQ(files().batchSummary()->GetLabel().utf8_string(),
              "1 source encoded. The DPG files are in " + dir_.path() + ".");
    EXPECT_EQ(leftovers(dir_.path()), std::vector<std::string>{});
    EXPECT_EQ(leftovers(temp_.path()), std::vector<std::string>{});
    EXPECT_TRUE(fs::exists(Paths::userConfigFile())) << "the settings were saved before the batch";
}

TEST_F(WindowTest, AbortAnsweredYesLeavesNoOutputAndNoTemporaryFile)
{
    const std::string clip = makeClip(dir_.file("long.mkv"), 20);
    files().addFilesFromList({clip});
    bool closeAsked = false, abortPressed = false;
    // First the main window's close, answered No; then Abort, answered Yes.
    // The abort the user confirmed needs no message afterwards.
    ModalAnswers answers({ModalAnswers::press(wxID_NO), ModalAnswers::press(wxID_YES)});
    Ticker watch(100, [&] {
        CustomProgressDialog* d = progressDialog();
        if (!d || d->fileGauge()->GetValue() < 10)
            return;
        if (!closeAsked) {
            closeAsked = true;
            frame_->Close();
            EXPECT_TRUE(frame_->IsShown()) << "closing only asks";
            EXPECT_FALSE(d->aborted());
        } else if (!abortPressed) {
            abortPressed = true;
            wxCommandEvent press(wxEVT_BUTTON, d->abortButton()->GetId());
            press.SetEventObject(d->abortButton());
            d->abortButton()->ProcessWindowEvent(press);
            EXPECT_TRUE(d->aborted());
        }
    });
    const auto started = std::chrono::steady_clock::now();
    click("startEncoding");
    watch.Stop();
    ASSERT_TRUE(abortPressed);
    ASSERT_EQ(answers.seen().size(), 2u);
    EXPECT_EQ(answers.seen()[0].message, "Do you want to abort the encoding process?");
    EXPECT_EQ(answers.seen()[0].title, "QUESTION");
    EXPECT_EQ(answers.unexpected(), 0);
    EXPECT_EQ(files().resultOf(0), "Aborted");
    EXPECT_EQ(files().batchSummary()->GetLabel().utf8_string(), "0 sources encoded, then aborted.");
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(60));
    EXPECT_FALSE(fs::exists(dir_.file("long.dpg")));
    EXPECT_EQ(leftovers(dir_.path()), std::vector<std::string>{});
    EXPECT_EQ(leftovers(temp_.path()), std::vector<std::string>{});
    EXPECT_EQ(dpgcheck::toolChildren(), std::vector<std::string>{});
    EXPECT_TRUE(frame_->IsEnabled());
}

TEST_F(WindowTest, FailingAndDeletedSourcesFailAloneAndEveryRowSaysWhy)
{
    const std::string bad = dir_.file("broken.avi");
    testenv::writeFile(bad, std::string(4096, 'x'));
    const std::string gone = makeClip(dir_.file("gone.mkv"), 2);
    const std::string good = makeClip(dir_.file("good.mkv"), 2);
    testenv::writeFile(dir_.file("good.dpg"), "an earlier file, kept");
    // Sound without a picture: its cause, not the encoder's banner.
    const std::string song = dir_.file("song.mp3");
    testenv::ffmpeg({"-f", "lavfi", "-i", "sine=d=1", "-c:a", "libmp3lame", song});
    files().addFilesFromList({bad, gone, good, song});
    fs::remove(gone);  // deleted after it was listed

    // What each row said while the batch ran.
    std::vector<std::set<std::string>> seen(4);
    Ticker watch(20, [&] {
        for (int row = 0; row < 4; ++row)
            seen[static_cast<std::size_t>(row)].insert(files().resultOf(row));
    });
    std::string summary, details;
    ModalAnswers answers({[&](wxDialog& dialog) {
        auto& failure = dynamic_cast<FailureDialog&>(dialog);
        summary = failure.summary().utf8_string();
        details = failure.message().utf8_string();
        return wxID_OK;
    }});
    click("startEncoding");
    watch.Stop();
    ASSERT_EQ(answers.seen().size(), 1u);
    EXPECT_EQ(answers.seen()[0].title, "ERROR");
    // One line per failed source, named in quotes, the cause first.
    EXPECT_EQ(summary, "\u201cbroken.avi\u201d: The source cannot be opened or decoded: it is missing, damaged or not "
                       "a video.\n\u201cgone.mkv\u201d: The file \"" + gone + "\" is gone or cannot be read.\n"
                       "\u201csong.mp3\u201d: The source has no picture: it holds only sound, and a DPG file needs a "
                       "picture.");
    EXPECT_EQ(details.rfind("These media sources could not be encoded:\n\n" + bad + "\n", 0), 0u) << details;
    EXPECT_NE(details.find("ERROR ON M"), std::string::npos) << "the tool's output stays in the details";
    EXPECT_FALSE(fs::exists(dir_.file("broken.dpg")));
    EXPECT_EQ(testenv::readFile(dir_.file("good.dpg")), "an earlier file, kept");
    dpgcheck::check(dir_.file("good~1.dpg"), dpgcheck::Expect{});

    EXPECT_EQ(files().resultOf(0).rfind("Failed: The source cannot be opened", 0), 0u) << files().resultOf(0);
    EXPECT_EQ(files().resultOf(1), "Failed: The file \"" + gone + "\" is gone or cannot be read.");
    EXPECT_EQ(files().resultOf(2), "Done: good~1.dpg");
    EXPECT_EQ(files().resultOf(3),
              "Failed: The source has no picture: it holds only sound, and a DPG file needs a picture.");
    EXPECT_EQ(files().batchSummary()->GetLabel().utf8_string(),
              "1 source encoded, 3 failed. The DPG files are in " + dir_.path() + ".");
    EXPECT_TRUE(seen[2].count("Waiting")) << "the last row waited its turn";
    EXPECT_TRUE(std::any_of(seen[2].begin(), seen[2].end(),
                            [](const std::string& text) { return text.rfind("Encoding ", 0) == 0 && text != "Encoding 0%"; }))
        << "the row showed its percentage";
    EXPECT_EQ(leftovers(dir_.path()), std::vector<std::string>{});
    EXPECT_EQ(leftovers(temp_.path()), std::vector<std::string>{});

    // "Open output folder" hands the folder of the written file to the desktop's opener.
    guitest::StandInOpener opener;
    select({2});
    files().openOutputFolder();
    EXPECT_EQ(opener.opened(), dir_.path() + "\n");
}

// The end summary says where each kind of file went: the DPG files into the
// output folder, the AVI file made back from a DPG file beside its source.
TEST_F(WindowTest, TheSummarySaysWhereEachKindOfFileWent)
{
    testenv::TempDir output;
    const std::string clip = makeClip(dir_.file("clip.mkv"), 1);
    const std::string old = fixtures::dpg(dir_.path(), "old.dpg", 1, "mp2", 1);
    current().other_temporary = temp_.path();
    files().addFilesFromList({clip, old});
    pages().other->outputFolder->SetValue(output.path());
    ModalAnswers answers;
    click("startEncoding");
    EXPECT_EQ(answers.seen().size(), 0u);
    EXPECT_EQ(files().resultOf(0), "Done: clip.dpg");
    EXPECT_EQ(files().resultOf(1), "Done: old.avi");
    EXPECT_TRUE(fs::exists(output.file("clip.dpg")));
    EXPECT_TRUE(fs::exists(dir_.file("old.avi")));
    EXPECT_EQ(files().batchSummary()->GetLabel().utf8_string(), "2 sources encoded. The DPG files are in " +
                                                                     output.path() + ". The AVI files are in " +
                                                                     dir_.path() + ".");
}

// While "Do you want to abort…?" is open the batch holds: the source being
// encoded may end, but the next one does not start before the answer. The
// buttons say what they do and Return (the default) keeps encoding. Abort
// below the list and closing the main window ask the same way.
TEST_F(WindowTest, TheAbortQuestionHoldsTheBatchUntilItIsAnswered)
{
    const struct {
        const char* way;
        std::function<void(MainFrame&, CustomProgressDialog&)> ask;
    } ways[] = {
        {"abort",
         [](MainFrame&, CustomProgressDialog& d) {
             wxCommandEvent press(wxEVT_BUTTON, d.abortButton()->GetId());
             press.SetEventObject(d.abortButton());
             d.abortButton()->ProcessWindowEvent(press);
         }},
        {"close", [](MainFrame& frame, CustomProgressDialog&) { frame.Close(); }},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.way);
        files().list()->remove({0, 1});
        const std::string first = makeClip(dir_.file(std::string(way.way) + "-first.mkv"), 2);
        const std::string second = makeClip(dir_.file(std::string(way.way) + "-second.mkv"), 2);
        files().addFilesFromList({first, second});
        using Kind = RowStatus::Kind;
        auto kind = [&](int row) { return files().list()->status(row).kind; };
        bool asked = false, held = true;
        std::string yesLabel, noLabel;
        bool noIsDefault = false;
        ModalAnswers answers({[&](wxDialog& dialog) {
            if (auto* question = dynamic_cast<wxMessageDialog*>(&dialog)) {
                yesLabel = question->GetYesLabel().utf8_string();
                noLabel = question->GetNoLabel().utf8_string();
                noIsDefault = (question->GetMessageDialogStyle() & wxNO_DEFAULT) != 0;
            }
            // The first source ends meanwhile; the second must not start.
            KeepAnswering::waitUntil([&] { return kind(0) == Kind::Done || kind(0) == Kind::Failed; });
            const auto ended = std::chrono::steady_clock::now();
            KeepAnswering::waitUntil([&] {
                if (kind(1) != Kind::Waiting || fs::exists(fs::path(second).replace_extension(".dpg")))
                    held = false;
                return !held || std::chrono::steady_clock::now() - ended > std::chrono::seconds(3);
            });
            return static_cast<int>(wxID_NO);
        }});
        Ticker watch(50, [&] {
            CustomProgressDialog* d = progressDialog();
            if (asked || !d || kind(0) != Kind::Encoding)
                return;
            asked = true;
            way.ask(*frame_, *d);
        });
        click("startEncoding");
        watch.Stop();
        ASSERT_TRUE(asked);
        ASSERT_EQ(answers.seen().size(), 1u);
        EXPECT_EQ(answers.seen()[0].message, "Do you want to abort the encoding process?");
        EXPECT_EQ(yesLabel, "Abort");
        EXPECT_EQ(noLabel, "Continue encoding");
        EXPECT_TRUE(noIsDefault) << "Return keeps encoding";
        EXPECT_TRUE(held) << "the second source started while the question was open";
        EXPECT_EQ(files().resultOf(0), "Done: " + std::string(way.way) + "-first.dpg");
        EXPECT_EQ(files().resultOf(1), "Done: " + std::string(way.way) + "-second.dpg")
            << "answered No, the batch goes on";
        EXPECT_TRUE(frame_->IsShown()) << "answered No, the window stays";
    }
}

// One figure for a source, shown the same in its row, in the step's message
// and by its gauge, both passes of Extra High counted; the count of the
// sources left follows the batch.
TEST_F(WindowTest, ARowItsMessageAndItsGaugeShowOneFigure)
{
    const std::string first = makeClip(dir_.file("first.mkv"), 2);
    const std::string second = makeClip(dir_.file("second.mkv"), 2);
    files().addFilesFromList({first, second});
    files().qualityChoice()->SetSelection(3);  // Extra High: two passes
    const std::regex figure(R"(([0-9]+(\.[0-9]+)?)%$)");
    int compared = 0, secondSeen = 0;
    std::vector<std::string> disagreements;
    Ticker watch(20, [&] {
        CustomProgressDialog* d = progressDialog();
        if (!d)
            return;
        d->refresh();
        const std::string message = d->messageText()->GetLabel().utf8_string();
        std::smatch found;
        if (std::regex_search(message, found, figure)) {
            ++compared;
            const int gauge = SourceProgress::percent(d->fileGauge()->GetValue(), d->fileGauge()->GetRange());
            if (found[1].str() != std::to_string(gauge))
                disagreements.push_back(message + " over a gauge at " + std::to_string(gauge) + "%");
            const int row = message.find("second.mkv") != std::string::npos ? 1 : 0;
            const RowStatus status = files().list()->status(row);
            if (status.kind == RowStatus::Kind::Encoding && status.percent > gauge)
                disagreements.push_back("row at " + std::to_string(status.percent) + "% ahead of " + message);
        }
        if (files().list()->status(1).kind == RowStatus::Kind::Encoding &&
            message.find("second.mkv") != std::string::npos) {
            ++secondSeen;
            EXPECT_EQ(d->remainText()->GetLabel().utf8_string(), "Overall progress - 1 file remains");
        }
    });
    ModalAnswers answers;
    click("startEncoding");
    watch.Stop();
    EXPECT_GT(compared, 5);
    EXPECT_GT(secondSeen, 0);
    EXPECT_EQ(disagreements, std::vector<std::string>{});
    EXPECT_EQ(files().resultOf(1), "Done: second.dpg");
}

TEST(ProgressDialog, TheStepsFigureGivesWayToTheSources)
{
    const struct {
        const char* message;
        int percent;
        const char* shown;
    } cases[] = {
        {"clip.mkv - Encoding in progress: 78.0%", 39, "clip.mkv - Encoding in progress: 39%"},
        {"clip.mkv - Encodage en cours : 7,5 %", 53, "clip.mkv - Encodage en cours : 53 %"},
        {"clip.mkv - Encoding in progress: 100%", 100, "clip.mkv - Encoding in progress: 100%"},
        {"2019 holiday.mkv - Generating GOP positions", 97, "2019 holiday.mkv - Generating GOP positions"},
        {"100%", 12, "12%"},
        {"no figure %", 5, "no figure %"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SourceProgress::withPercent(c.message, c.percent), c.shown) << c.message;
}

TEST_F(WindowTest, WindowThreadKeepsAnsweringDuringARealEncode)
{
    // Version 4 with a captured thumbnail: every step of a source runs. The
    // gaps are counted from the dialog's first report on; the first drawing
    // of a new window under a loaded X server is not the batch's doing.
    const std::string clip = makeClip(dir_.file("clip.mkv"), 6);
    files().addFilesFromList({clip});
    // Time the window thread waited for a processor does not count.
    using Clock = guitest::OwnTimeClock;
    Clock::time_point last{};
    Clock::duration longest{};
    std::string gapBefore;
    bool shot = false;
    Ticker watch(10, [&] {
        const Clock::time_point now = Clock::now();
        CustomProgressDialog* d = progressDialog();
        if (!d || d->messageText()->GetLabel().empty())
            return;
        if (last != Clock::time_point{} && now - last > longest) {
            longest = now - last;
            gapBefore = d->messageText()->GetLabel().utf8_string();
        }
        last = now;
        if (!shot && d->fileGauge()->GetValue() > 30) {
            shot = true;
            guitest::screenshot(frame_, "progress-encoding-en");
            last = Clock::now();  // the picture is the test's own pause
        }
    });
    ModalAnswers answers;
    click("startEncoding");
    watch.Stop();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(longest).count();
    std::cerr << "longest gap between event-loop turns: " << ms << " ms, before \"" << gapBefore << "\"\n";
    EXPECT_LT(ms, 200);
    EXPECT_TRUE(fs::exists(dir_.file("clip.dpg")));
}

TEST_F(WindowTest, ProgressPanelCountsLikeEveryReporter)
{
    CustomProgressDialog dialog(frame_, 2, 103);
    dialog.Show();
    EXPECT_FALSE(dialog.doProgress(7, "a - Encoding in progress: 7%"));
    EXPECT_EQ(dialog.fileGauge()->GetValue(), 7);
    // The figure shown is the source's: 7 of its 103 units.
    EXPECT_EQ(dialog.messageText()->GetLabel().utf8_string(), "a - Encoding in progress: 6%");
    EXPECT_FALSE(dialog.doFile("a - Finishing encoding process"));
    EXPECT_EQ(dialog.currProgress, 0);
    EXPECT_EQ(dialog.currProgOverall, 103);
    EXPECT_EQ(dialog.remainText()->GetLabel().utf8_string(), "Overall progress - 1 file remains");
    dialog.doProgress(150, "b");
    EXPECT_EQ(dialog.overallGauge()->GetValue(), 206) << "never past the gauge's range";
    EXPECT_EQ(CustomProgressDialog::formatDuration(65), "1:05");
    EXPECT_EQ(CustomProgressDialog::formatDuration(3723), "1:02:03");
    EXPECT_EQ(CustomProgressDialog::formatDuration(-1), "--:--");
}

TEST(ProgressDialog, TimeLeftCountsBothPassesAtTheCurrentPassRate)
{
    using P = CustomProgressDialog::Progress;
    const struct {
        P progress;
        int pass, passes;
        double sourceLeft, allLeft;
    } cases[] = {
        // One pass, half done in 10 s: 10 s more; two more sources of about 20 s.
        {P{103, 50, 3, 10, 10, 0}, 1, 1, 10, 50},
        // First of two passes, half done in 10 s: its other half, then a
        // second pass 1.3 times as long as a whole first one (20 s).
        {P{203, 50, 1, 10, 10, 0}, 1, 2, 10 + 26, 36},
        // Second pass, a quarter of it in 5 s (seen from its start): 15 s more.
        {P{203, 125, 1, 25, 5, 0}, 2, 2, 15, 15},
        // Watched from 40 % of a pass on: only what was seen done counts.
        {P{103, 60, 1, 30, 10, 0.4}, 1, 1, 20, 20},
    };
    for (const auto& c : cases) {
        const CustomProgressDialog::Estimate e = CustomProgressDialog::estimate(c.progress);
        EXPECT_EQ(e.pass, c.pass);
        EXPECT_EQ(e.passes, c.passes);
        EXPECT_NEAR(e.sourceLeft, c.sourceLeft, 0.01) << c.progress.sourceUnits;
        EXPECT_NEAR(e.allLeft, c.allLeft, 0.01) << c.progress.sourceUnits;
    }
    // Too early to tell: the first seconds, or no work seen yet.
    EXPECT_TRUE(std::isnan(CustomProgressDialog::estimate(P{103, 30, 1, 1, 1, 0}).sourceLeft));
    EXPECT_TRUE(std::isnan(CustomProgressDialog::estimate(P{103, 30, 1, 9, 9, 0.3}).sourceLeft));
}

TEST(ProgressDialog, CountsUsePluralFormsInEveryLanguage)
{
    const struct {
        const char* lang;
        int remain;
        const char* text;
    } cases[] = {
        {"en", 1, "Overall progress - 1 file remains"}, {"en", 2, "Overall progress - 2 files remain"},
        {"en", 0, "Overall progress - 0 files remain"}, {"fr", 0, "Progression totale - 0 fichier restant"},
        {"fr", 1, "Progression totale - 1 fichier restant"}, {"fr", 2, "Progression totale - 2 fichiers restants"},
        {"sv", 1, "Total förlopp - 1 fil återstår"},        {"es", 3, "Progreso total - quedan 3 archivos"},
        {"ca", 1, "Progrés total - queda 1 fitxer"},
    };
    for (const auto& c : cases) {
        guitest::useLanguage(c.lang);
        wxFrame* parent = new wxFrame(nullptr, wxID_ANY, "parent");
        auto* panel = new CustomProgressDialog(parent, c.remain, 103);
        EXPECT_EQ(panel->remainText()->GetLabel().utf8_string(), c.text) << c.lang;
        parent->Destroy();
    }
    guitest::useLanguage("en");
}

TEST_F(WindowTest, AbortAnsweredNoChangesNothing)
{
    CustomProgressDialog dialog(frame_, 1, 103);
    dialog.Show();
    ModalAnswers answers({ModalAnswers::press(wxID_NO), ModalAnswers::press(wxID_YES)});
    wxCommandEvent press(wxEVT_BUTTON, dialog.abortButton()->GetId());
    dialog.abortButton()->ProcessWindowEvent(press);
    EXPECT_FALSE(dialog.doProgress(1, "x"));
    dialog.abortButton()->ProcessWindowEvent(press);
    EXPECT_TRUE(dialog.doProgress(0, "x"));
    EXPECT_TRUE(dialog.doProgress(1, "x")) << "the flag is never cleared";
    EXPECT_EQ(answers.seen().size(), 2u);
}
