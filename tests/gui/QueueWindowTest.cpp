// The list is the queue: while a real batch runs, the main window stays in
// use, sources join the end of the batch, waiting rows leave or move, and
// every source is encoded once, in the list's order.
#include "gui/WindowFixture.h"

#include "e2e/DpgCheck.h"
#include "gui/CustomProgressDialog.h"
#include "core/ChildProcess.h"
#include "gui/GuiEncode.h"

#include <wx/stattext.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <thread>
#include <map>

using guitest::ModalAnswers;
using guitest::Ticker;
namespace fs = std::filesystem;

namespace {

std::string makeSmallClip(const std::string& path, int seconds)
{
    const std::string s = std::to_string(seconds);
    testenv::ffmpeg({"-f", "lavfi", "-i", "testsrc=duration=" + s + ":rate=25:size=160x120", "-f", "lavfi", "-i",
                     "sine=frequency=440:sample_rate=44100:duration=" + s, "-ac", "2", "-c:v", "mpeg4", "-c:a",
                     "mp2", path});
    return path;
}

}  // namespace

TEST_F(WindowTest, RowsAddedRemovedAndMovedDuringABatchAreEncodedOnceInListOrder)
{
    // The first source lasts long enough that the changes below are made
    // while it is encoded, also on a busy machine.
    const std::string a = makeSmallClip(dir_.file("a.mkv"), 20);
    const std::string b = makeSmallClip(dir_.file("b.mkv"), 2);
    const std::string c = makeSmallClip(dir_.file("c.mkv"), 2);
    const std::string d = makeSmallClip(dir_.file("d.mkv"), 2);
    const std::string e = makeSmallClip(dir_.file("e.mkv"), 2);
    files().addFilesFromList({a, b, c});

    // The order in which rows started, as the list showed it.
    std::vector<std::string> started;
    std::map<std::string, int> starts;
    bool changed = false, checkedDuring = false;
    std::string remainAfterChange;
    bool aStillEncoding = false;
    // The batch shows its queue a few times a second.
    constexpr auto kShownWithin = std::chrono::milliseconds(300);
    std::chrono::steady_clock::time_point changedAt;
    auto rowOf = [&](const std::string& source) {
        const std::optional<int> row = files().list()->find(Source::parse(source));
        return row ? *row : -1;
    };
    Ticker watch(20, [&] {
        FilesList& list = *files().list();
        for (int row = 0; row < list.count(); ++row) {
            const std::string source = list.source(row).text();
            const bool encoding = list.status(row).kind == RowStatus::Kind::Encoding;
            if (encoding && (started.empty() || started.back() != source)) {
                started.push_back(source);
                ++starts[source];
            }
        }
        if (changed && !checkedDuring && std::chrono::steady_clock::now() >= changedAt + kShownWithin) {
            // The progress below shows the queue as it is now.
            remainAfterChange = files().batchProgress()->remainText()->GetLabel().utf8_string();
            aStillEncoding = list.status(rowOf(a)).kind == RowStatus::Kind::Encoding;
            checkedDuring = true;
        }
        if (changed || list.status(0).kind != RowStatus::Kind::Encoding)
            return;
        changed = true;
        changedAt = std::chrono::steady_clock::now();
        // The window is in use: the list, the commands, the progress below.
        CustomProgressDialog* progress = files().batchProgress();
        ASSERT_NE(progress, nullptr);
        EXPECT_TRUE(frame_->IsEnabled());
        EXPECT_TRUE(list.IsEnabled());
        EXPECT_TRUE(progress->IsShownOnScreen());
        EXPECT_FALSE(progress->GetScreenRect().Intersects(list.GetScreenRect())) << "the progress covers no row";
        // The running row cannot leave; Delete says why.
        files().selectRows({0});
        click("deleteMedia");
        EXPECT_EQ(list.count(), 3);
        // Two sources join the end (as from the file chooser), one leaves,
        // the last moves up: a, c, e, d.
        files().addFilesFromList({d, e});
        files().selectRows({rowOf(b)});
        click("deleteMedia");
        files().selectRows({rowOf(e)});
        files().moveSelected(-1);
        EXPECT_EQ(guitest::texts(files().sources()), (std::vector<std::string>{a, c, e, d}));
        EXPECT_EQ(files().resultOf(rowOf(e)), "Waiting");
    });
    ModalAnswers answers({ModalAnswers::press(wxID_OK)});
    click("startEncoding");
    watch.Stop();

    ASSERT_TRUE(checkedDuring);
    ASSERT_EQ(answers.seen().size(), 1u);
    EXPECT_EQ(answers.seen()[0].message, "The source being encoded cannot be removed from the list; Abort stops it.");
    ASSERT_TRUE(aStillEncoding) << "the first source ended before the list was changed";
    EXPECT_EQ(remainAfterChange, "Overall progress - 4 files remain");
    EXPECT_EQ(started, (std::vector<std::string>{a, c, e, d}));
    for (const auto& [source, count] : starts)
        EXPECT_EQ(count, 1) << source;
    for (const char* name : {"a", "c", "e", "d"}) {
        dpgcheck::Expect expect;
        expect.seconds = name == std::string("a") ? 20 : 2;
        dpgcheck::check(dir_.file(name + std::string(".dpg")), expect);
        EXPECT_FALSE(fs::exists(dir_.file(name + std::string("~1.dpg")))) << "encoded once";
    }
    EXPECT_FALSE(fs::exists(dir_.file("b.dpg"))) << "the removed row was not encoded";
    for (const std::string& source : {a, c, e, d})
        EXPECT_EQ(files().resultOf(rowOf(source)), "Done: " + fs::path(source).stem().string() + ".dpg");
    EXPECT_EQ(files().batchSummary()->GetLabel().utf8_string(),
              "4 sources encoded. The DPG files are in " + dir_.path() + ".");
    EXPECT_EQ(files().batchProgress(), nullptr);
}

// While a batch runs, its progress takes the place of the controls under the
// list, and below it there is the page's usual margin, no more.
TEST_F(WindowTest, TheProgressSitsAtTheBottomOfThePageWithTheUsualMargin)
{
    files().addFilesFromList({makeSmallClip(dir_.file("a.mkv"), 3)});
    frame_->SetClientSize(frame_->GetClientSize() + wxSize(0, 100));
    guitest::pump();
    // The lowest text or control of a window, in screen coordinates.
    std::function<int(wxWindow*)> lowest = [&lowest](wxWindow* window) {
        int bottom = window->GetScreenRect().GetBottom();
        if (!window->GetChildren().empty()) {
            bottom = 0;
            for (wxWindow* child : window->GetChildren())
                if (child->IsShown())
                    bottom = std::max(bottom, lowest(child));
        }
        return bottom;
    };
    const int pageBottom = files().GetScreenRect().GetBottom();
    const int idleMargin = pageBottom - lowest(&files());
    int batchMargin = -1, listHeightIdle = files().list()->GetSize().GetHeight(), listHeightBatch = 0;
    Ticker watch(20, [&] {
        CustomProgressDialog* progress = files().batchProgress();
        if (batchMargin >= 0 || !progress || files().list()->status(0).kind != RowStatus::Kind::Encoding)
            return;
        guitest::pump();
        batchMargin = pageBottom - lowest(progress);
        listHeightBatch = files().list()->GetSize().GetHeight();
    });
    click("startEncoding");
    watch.Stop();
    ASSERT_GE(batchMargin, 0) << "the batch was not seen running";
    EXPECT_LE(batchMargin, idleMargin + 4) << "idle margin " << idleMargin;
    EXPECT_GE(listHeightBatch, listHeightIdle) << "the list keeps at least its room";
}

TEST_F(WindowTest, ClosingTheWindowDuringABatchAsksAndClosesAfterAYes)
{
    const std::string clip = makeSmallClip(dir_.file("long.mkv"), 20);
    files().addFilesFromList({clip});
    bool asked = false;
    ModalAnswers answers({ModalAnswers::press(wxID_YES)});
    Ticker watch(50, [&] {
        if (!asked && files().list()->status(0).kind == RowStatus::Kind::Encoding) {
            asked = true;
            frame_->Close();
        }
    });
    click("startEncoding");
    watch.Stop();
    ASSERT_TRUE(asked);
    ASSERT_EQ(answers.seen().size(), 1u);
    EXPECT_EQ(answers.seen()[0].message, "Do you want to abort the encoding process?");
    EXPECT_FALSE(fs::exists(dir_.file("long.dpg")));
    // The window closes once the batch has stopped (its destruction takes it
    // off the toolkit's list of windows).
    for (int i = 0; i < 100 && wxTopLevelWindows.Find(frame_); ++i)
        guitest::pump();
    EXPECT_EQ(wxTopLevelWindows.Find(frame_), nullptr);
    frame_ = nullptr;
}

TEST_F(WindowTest, AFinishedRowPlaysItsDpgAndAFailedRowIsEncodedAgain)
{
    // The player in front of the real one records what it is asked to play.
    testenv::TempDir bin;
    const std::string calls = bin.file("calls");
    testenv::writeFile(bin.file("mplayer"), "#!/bin/sh\nprintf '%s\\n' \"$*\" >> '" + calls +
                                                "'\nexec /usr/bin/mplayer \"$@\"\n");
    fs::permissions(bin.file("mplayer"), fs::perms::owner_all);
    const std::string oldPath = std::getenv("PATH");
    setenv("PATH", (bin.path() + ":" + oldPath).c_str(), 1);
    setenv("RUVIX_PLAYER_ARGS", "-vo null -nosound -benchmark", 1);
    struct Restore {
        std::string path;
        ~Restore()
        {
            setenv("PATH", path.c_str(), 1);
            unsetenv("RUVIX_PLAYER_ARGS");
        }
    } restore{oldPath};

    const std::string broken = dir_.file("late.avi");
    testenv::writeFile(broken, std::string(4096, 'x'));
    const std::string good = makeSmallClip(dir_.file("good.mkv"), 2);
    files().addFilesFromList({broken, good});
    ModalAnswers answers({ModalAnswers::press(wxID_OK)});
    click("startEncoding");
    ASSERT_EQ(files().resultOf(1), "Done: good.dpg");
    ASSERT_EQ(files().resultOf(0).rfind("Failed: ", 0), 0u) << files().resultOf(0);

    // The finished row: its DPG file in the player (the list stays in use).
    select({1});
    files().playOutput();
    std::vector<std::string> plays;
    for (const std::string& line : testenv::lines(testenv::readFile(calls)))
        if (line.ends_with("-vo null -nosound -benchmark"))
            plays.push_back(line);
    ASSERT_EQ(plays.size(), 1u);
    EXPECT_NE(plays[0].find(dir_.file("good.dpg")), std::string::npos) << plays[0];
    // Its real size beside it.
    const std::string size = files().list()->sizeText(1).utf8_string();
    EXPECT_FALSE(size.empty());
    EXPECT_EQ(size.rfind("about", 0), std::string::npos) << size;

    // The failed row once its file is whole: encoded again, alone.
    fs::remove(broken);
    makeSmallClip(broken, 2);
    select({0});
    files().encodeAgain();
    EXPECT_EQ(files().resultOf(0), "Done: late.dpg");
    dpgcheck::check(dir_.file("late.dpg"), dpgcheck::Expect{});
    EXPECT_EQ(files().resultOf(1), "Done: good.dpg");
    EXPECT_FALSE(fs::exists(dir_.file("good~1.dpg"))) << "the other row was not encoded again";
    EXPECT_EQ(answers.unexpected(), 0);
}

TEST_F(WindowTest, ExpectedSizeComesFromTheBitRatesAndTheLength)
{
    const std::string clip = makeSmallClip(dir_.file("ten.mkv"), 10);
    files().addFilesFromList({clip});
    for (int i = 0; i < 200 && files().list()->sizeText(0).empty(); ++i) {
        guitest::pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // The default bit rates: 288 kbit/s of picture and 128 of sound for the
    // 10 s the player finds (a hundredth more or less): 520 kB, 508 KiB.
    const std::string size = files().list()->sizeText(0).utf8_string();
    ASSERT_EQ(size.rfind("about ", 0), 0u) << size;
    ASSERT_TRUE(size.ends_with(" KB")) << size;
    EXPECT_NEAR(std::stod(size.substr(6)), 507.8, 1.0) << size;
}

TEST_F(WindowTest, ABatchLongerThanTheLimitIsAnnouncedOnTheSessionBus)
{
    const std::string record = dir_.file("notifications");
    ChildProcess service({"/usr/bin/python3", RUVIX_SOURCE_DIR "/tests/gui/fake_notifications.py", record});
    ASSERT_EQ(service.readLine().value_or(""), "ready");
    files().addFilesFromList({makeSmallClip(dir_.file("short.mkv"), 1)});
    GuiEncode::setNotifyAfter(0);
    ModalAnswers answers;
    click("startEncoding");
    GuiEncode::setNotifyAfter(30);
    std::string text;
    for (int i = 0; i < 250 && text.empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        text = fs::exists(record) ? testenv::readFile(record) : std::string();
    }
    // The title, then what happened and where the file went.
    EXPECT_NE(text.find("|RUVIX|The encoding has finished.\\n1 source encoded. The DPG files are in " + dir_.path()),
              std::string::npos)
        << text;
}
