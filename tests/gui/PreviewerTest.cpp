// Preview, play and information on the real tools, with the windows that the
// user sees: the player runs as fast as it decodes (RUVIX_PLAYER_ARGS), and a
// recording wrapper in front of the real player keeps each command line and a
// copy of the preview's AVI file.
#include "common/MediaFixtures.h"
#include "common/TestEnv.h"
#include "dpg/DpgThumbnail.h"
#include "gui/GuiTest.h"
#include "gui/Previewer.h"
#include "gui/moreControls/DpgInfoDialog.h"
#include "gui/moreControls/MediaInfoDialog.h"
#include "gui/moreControls/OutputTextDialog.h"

#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/frame.h>
#include <wx/statbmp.h>
#include <wx/textctrl.h>
#include <wx/timer.h>

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sstream>

namespace fs = std::filesystem;
using guitest::ModalAnswers;

namespace {

// Each suite gets its own folder: DpgInfoDialogTest inherits the static hooks of PreviewerTest, so
// the pointer is filled before the first test of either suite and reset after its last. Files put
// here outlive a single test.
std::unique_ptr<testenv::TempDir> media;  // clips and DPG files, made once

// Looks at the top level alone and returns names in whatever order the file system gives them. The
// tests compare the result with an empty list, so the order does not matter.
std::vector<std::string> folderEntries(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    return names;
}

// Children of this process still running one of the media tools.
int toolChildren()
{
    int count = 0;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string stat = testenv::readFile(entry.path().string() + "/stat");
        // The process name stands in parentheses and may itself contain one, so the search runs
        // from the end of the text.
        std::size_t close = stat.rfind(')');
        if (close == std::string::npos || stat.size() < close + 4)
            continue;
        // After the closing parenthesis come a space, the one-letter state and another space, so
        // the parent's id starts four characters on: for "123 (sox) S 77 1" the rest begins with
        // "77".
        std::istringstream rest(stat.substr(close + 4));
        int ppid = 0;
        rest >> ppid;
        // Direct children count, not their own children. A child that has ended but was never
        // waited for still has its entry, so it counts as left over too.
        if (ppid != getpid())
            continue;
        const std::string name = stat.substr(stat.find('(') + 1, close - stat.find('(') - 1);
        if (name == "mplayer" || name == "mencoder" || name == "sox")
            ++count;
    }
    return count;
}

class PreviewerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { media = std::make_unique<testenv::TempDir>(); }
    static void TearDownTestSuite() { media.reset(); }

    void SetUp() override
    {
        // The previews' temporary files go to a folder of their own, apart from the wrapper and
        // its records, so that a test can ask for an empty folder afterwards.
        current.other_temporary = tmp_.path();
        // The recording player: one line of arguments per run, a copy of any
        // AVI file it is given, and half a second more for a play run so that
        // the test sees the windows while it runs.
        const std::string wrapper = bin_.file("mplayer");
        // The copy is made before the real player starts, while the AVI file is sure to exist. The
        // last step names the player by its full path, since a search through PATH would find this
        // script again, and exec keeps the process id, so that signals and the exit status belong
        // to the real player.
        testenv::writeFile(wrapper, "#!/bin/sh\n"
                                    "printf '%s\\n' \"$*\" >> '" + record_.file("calls") + "'\n"
                                    "for a; do case \"$a\" in\n"
                                    "  *.avi) cp \"$a\" '" + record_.file("preview.avi") + "';;\n"
                                    "  -benchmark) sleep 0.5;;\n"
                                    "esac; done\n"
                                    "exec /usr/bin/mplayer \"$@\"\n");
        // Without the execute permission a search through PATH would pass over the script and
        // start the real player unrecorded.
        fs::permissions(wrapper, fs::perms::owner_all);
        // Kept as a copy, because the pointer from getenv may no longer hold after the setenv
        // below.
        oldPath_ = std::getenv("PATH");
        setenv("PATH", (bin_.path() + ":" + oldPath_).c_str(), 1);
        // These words also mark a play run: playerRuns() looks for them at the end of a line, and
        // -benchmark makes the wrapper wait. A change here has to be made in the wrapper and in
        // playerRuns() as well.
        setenv("RUVIX_PLAYER_ARGS", "-vo null -nosound -benchmark", 1);

        frame_ = new wxFrame(nullptr, wxID_ANY, "Ruvix");
        frame_->Show();
    }

    void TearDown() override
    {
        // Destroying a top-level window is put off until events are handled, so the pump gives the
        // toolkit the chance to delete it before the next test makes its own.
        frame_->Destroy();
        guitest::pump();
        setenv("PATH", oldPath_.c_str(), 1);
        unsetenv("RUVIX_PLAYER_ARGS");
    }

    // The player runs that used the test arguments (the encoders' probes do not).
    std::vector<std::string> playerRuns()
    {
        std::vector<std::string> runs;
        for (const std::string& line : testenv::lines(testenv::readFile(record_.file("calls"))))
            if (line.ends_with("-vo null -nosound -benchmark"))
                runs.push_back(line);
        return runs;
    }

    // Runs work while a timer watches the window thread: how often it got to
    // the timer, and whether the main window was ever enabled meanwhile.
    struct Watch {
        int ticks = 0;
        bool mainEnabled = false;
    };
    // The work runs on the calling thread, which is also the window thread, so a tick arrives only
    // if the work itself lets events through. Work that blocks gives zero ticks.
    Watch watching(const std::function<void()>& work)
    {
        Watch watch;
        wxTimer timer;
        timer.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
            ++watch.ticks;
            // Once true it stays true, so a single moment with the window enabled is enough to be
            // noticed.
            watch.mainEnabled = watch.mainEnabled || frame_->IsEnabled();
        });
        // A tick is due every 50 ms. The half second that the wrapper adds to a play run therefore
        // leaves room for about ten, twice the five that the tests ask for.
        timer.Start(50);
        work();
        timer.Stop();
        return watch;
    }

    testenv::TempDir tmp_, bin_, record_;
    std::string oldPath_;
    wxFrame* frame_ = nullptr;
    // The framework builds a new fixture object for each test, so this initializer runs again each
    // time and no test sees the changes another one made to its settings.
    Settings current = fixtures::resetSettings();  // the settings in force, as the window hands them over
};

TEST_F(PreviewerTest, PreviewOfEachCodecIsEncodedPlayedAndCleanedUp)
{
    const std::string clip = fixtures::clip(media->path(), "clip.mkv", 3);
    for (const std::string& codec : std::vector<std::string>{"mp2", "vorbis", "libgsm"}) {
        SCOPED_TRACE(codec);
        // Each codec must be judged by its own run. Removing a file that does not exist is no
        // error, so the first pass works too.
        fs::remove(record_.file("calls"));
        fs::remove(record_.file("preview.avi"));
        current.audio_codec = Choice<AudioCodec>(codec);
        // Chosen above the 256 kbit/s that the preview is held to: the file must show 256000 while
        // the setting still reads 384 afterwards. A value under the cap would prove neither.
        current.audio_bitrate_mp2 = 384;
        current.other_previewsize = 1;

        Watch watch = watching([&] { Previewer::preview_files(Source::parse(clip), current, frame_); });

        EXPECT_FALSE(watch.mainEnabled);
        EXPECT_GE(watch.ticks, 5);  // the window thread kept answering while the player ran
        EXPECT_TRUE(frame_->IsEnabled());
        EXPECT_EQ(current.audio_bitrate_mp2, 384);
        EXPECT_EQ(folderEntries(tmp_.path()), std::vector<std::string>{});
        EXPECT_EQ(toolChildren(), 0);

        // Played once, with the test arguments, from the temporary folder; gone since.
        const std::vector<std::string> runs = playerRuns();
        // Stops the test here on a wrong count, because the lines below read the first run.
        ASSERT_EQ(runs.size(), 1u);
        // The file is the first argument of a play run, so its path ends at the first space. This
        // needs a temporary folder whose path has no space in it.
        const std::string avi = runs[0].substr(0, runs[0].find(' '));
        EXPECT_TRUE(avi.starts_with(tmp_.path() + "/")) << avi;
        EXPECT_TRUE(avi.ends_with(".avi")) << avi;
        EXPECT_FALSE(fs::exists(avi));

        // The copy the player got: MPEG-1 picture and the chosen sound, about a second long.
        const auto probe = testenv::run({"ffprobe", "-v", "error", "-show_entries",
                                         "stream=codec_name,bit_rate:format=duration", "-of", "default=nw=1",
                                         record_.file("preview.avi")});
        ASSERT_EQ(probe.status, 0) << probe.err;
        EXPECT_NE(probe.out.find("codec_name=mpeg1video"), std::string::npos) << probe.out;
        // ffprobe reports the sound made with libgsm under the name gsm_ms, so the setting's own
        // word cannot be searched for.
        const char* sound = codec == "mp2" ? "codec_name=mp2" : codec == "vorbis" ? "codec_name=vorbis"
                                                                                  : "codec_name=gsm_ms";
        EXPECT_NE(probe.out.find(sound), std::string::npos) << probe.out;
        if (codec == "mp2") {  // capped while the preview was encoded
            EXPECT_NE(probe.out.find("bit_rate=256000"), std::string::npos) << probe.out;
        }
    }
}

TEST_F(PreviewerTest, FailedPreviewLeavesNothingAndRestoresTheSetting)
{
    // Above the preview's cap again, so a failure that skipped the way back would leave a
    // different number here.
    current.audio_bitrate_mp2 = 384;
    const std::string missing = media->file("no such clip.mkv");
    const std::string message = testenv::errorOf([&] { Previewer::preview_files(Source::parse(missing), current, frame_); });
    // The cause first, then the player's words.
    EXPECT_TRUE(message.starts_with("The file \"" + missing + "\" is gone or cannot be read.\n\nERROR ON MPLAYER"))
        << message;
    EXPECT_EQ(current.audio_bitrate_mp2, 384);
    EXPECT_TRUE(frame_->IsEnabled());
    EXPECT_EQ(folderEntries(tmp_.path()), std::vector<std::string>{});
    EXPECT_EQ(toolChildren(), 0);
    EXPECT_TRUE(playerRuns().empty());
}

TEST_F(PreviewerTest, AbortEndsThePreviewAndLeavesNothing)
{
    // Twenty seconds of source, a preview just as long and two passes keep the encoder busy, so
    // that the timer finds the progress window while there is still something to abort.
    const std::string clip = fixtures::clip(media->path(), "long.mkv", 20);
    current.audio_codec = AudioCodec::Vorbis;
    current.audio_bitrate_mp2 = 384;
    current.other_previewsize = 20;
    current.dpg_quality = Quality::DoublePass;
    // Abort pressed on the progress window once it shows.
    bool pressed = false;
    wxTimer abort;
    abort.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        // The test holds no pointer to the progress window, so it goes through the toolkit's list
        // of top-level windows and takes a shown dialog that has a Cancel button.
        for (wxWindow* window : wxTopLevelWindows) {
            auto* dialog = dynamic_cast<wxDialog*>(window);
            wxWindow* button = dialog ? dialog->FindWindow(wxID_CANCEL) : nullptr;
            if (!pressed && button && dialog->IsShown()) {
                // Set before the event is sent: the press opens a question, and while that waits
                // the timer may tick again and would press a second time.
                pressed = true;
                wxCommandEvent press(wxEVT_BUTTON, wxID_CANCEL);
                press.SetEventObject(button);
                // The event is handled before this call returns, and as a command event it can
                // travel up from the button to the dialog.
                button->GetEventHandler()->ProcessEvent(press);
            }
        }
    });
    abort.Start(300);
    // Has to be in place before the preview starts, since the question comes up in the middle of
    // it and nobody is there to answer.
    ModalAnswers answers({ModalAnswers::press(wxID_YES)});  // "Do you want to abort...?"
    const std::string message = testenv::errorOf([&] { Previewer::preview_files(Source::parse(clip), current, frame_); });
    abort.Stop();
    EXPECT_TRUE(pressed);
    EXPECT_EQ(answers.seen().size(), 1u);
    EXPECT_EQ(message, "Process aborted by user.");
    EXPECT_EQ(current.audio_bitrate_mp2, 384);
    EXPECT_TRUE(frame_->IsEnabled());
    EXPECT_EQ(folderEntries(tmp_.path()), std::vector<std::string>{});
    EXPECT_EQ(toolChildren(), 0);
    EXPECT_TRUE(playerRuns().empty());
}

// A source exactly as long as the preview: told to stop at its very end,
// mencoder would never stop (the sound's encoder spins at the end of the
// file). The preview ends and plays the whole source.
TEST_F(PreviewerTest, APreviewAsLongAsItsSourceEnds)
{
    const std::string clip = fixtures::clip(media->path(), "ten.mkv", 10);
    current.other_previewsize = 10;
    // Should the preview never end, Abort ends it after a minute: the test fails, it does not hang.
    ModalAnswers answers({ModalAnswers::press(wxID_YES)});
    wxTimer abort;
    abort.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        for (wxWindow* window : wxTopLevelWindows)
            if (auto* dialog = dynamic_cast<wxDialog*>(window); dialog && dialog->FindWindow(wxID_CANCEL)) {
                wxCommandEvent press(wxEVT_BUTTON, wxID_CANCEL);
                press.SetEventObject(dialog->FindWindow(wxID_CANCEL));
                dialog->FindWindow(wxID_CANCEL)->GetEventHandler()->ProcessEvent(press);
            }
    });
    // Fires once at most. The minute is a limit for a preview that hangs, and a preview that ends
    // in time stops the timer before it.
    abort.StartOnce(60000);
    // errorOf gives this text when the work throws nothing.
    EXPECT_EQ(testenv::errorOf([&] { Previewer::preview_files(Source::parse(clip), current, frame_); }), "(no error)");
    abort.Stop();
    // The way through Abort asks a question first, so no question seen means that the preview
    // ended by itself.
    EXPECT_EQ(answers.seen().size(), 0u) << "the preview had to be aborted";
    EXPECT_EQ(playerRuns().size(), 1u);
    const auto probe = testenv::run({"ffprobe", "-v", "error", "-show_entries", "format=duration", "-of",
                                     "default=nw=1:nk=1", record_.file("preview.avi")});
    // ffprobe prints the bare number here, without its key, so it can be converted directly.
    // Anything from 9.5 to 10.5 seconds passes.
    EXPECT_NEAR(std::stod(probe.out), 10.0, 0.5) << probe.out;
    EXPECT_EQ(folderEntries(tmp_.path()), std::vector<std::string>{});
    EXPECT_EQ(toolChildren(), 0);
}

TEST_F(PreviewerTest, DpgFilesOfEachVersionPlayWithTheirSoundBlock)
{
    // Pairs of DPG version and sound codec. The file names are built from both, as in
    // "v4vorbis.dpg" for the last pair, and the end of this test relies on that name.
    const std::pair<int, const char*> cases[] = {{0, "mp2"}, {1, "vorbis"}, {2, "libgsm"}, {3, "mp2"}, {4, "vorbis"}};
    for (const auto& [version, codec] : cases) {
        SCOPED_TRACE(version);
        const std::string dpg =
            fixtures::dpg(media->path(), "v" + std::to_string(version) + codec + ".dpg", version, codec);
        fs::remove(record_.file("calls"));
        Watch watch = watching([&] { Previewer::play_files(Source::parse(dpg), frame_); });
        EXPECT_FALSE(watch.mainEnabled);
        EXPECT_GE(watch.ticks, 5);
        EXPECT_TRUE(frame_->IsEnabled());
        const std::vector<std::string> runs = playerRuns();
        ASSERT_EQ(runs.size(), 1u);
        // The option -sb starts the player at a byte position, and ffmpeg's subfile protocol reads
        // a byte range of a file. Picture and sound can so be played from inside the DPG file,
        // with no part written out first.
        EXPECT_TRUE(runs[0].starts_with("-sb ")) << runs[0];
        EXPECT_NE(runs[0].find("-audiofile ffmpeg://subfile,,start,"), std::string::npos) << runs[0];
    }
    // The preview of a DPG file plays it and encodes nothing.
    fs::remove(record_.file("calls"));
    // Uses the file made by the last pass of the loop above, so that pair must stay in the list.
    Previewer::preview_files(Source::parse(media->file("v4vorbis.dpg")), current, frame_);
    EXPECT_EQ(playerRuns().size(), 1u);
    // Counts every call of the player, not just the play runs. A probe made for an encoder would
    // add a line here without showing up in playerRuns().
    EXPECT_EQ(testenv::lines(testenv::readFile(record_.file("calls"))).size(), 1u);
    EXPECT_EQ(folderEntries(tmp_.path()), std::vector<std::string>{});
}

TEST_F(PreviewerTest, SourcesThePlayerCannotOpenAreReported)
{
    const std::string text = media->file("notes.txt");
    testenv::writeFile(text, "no media here\n");
    // Three ways to fail: a file that does not exist, a file that is no media, and a disc whose
    // device is missing. Playing and asking for information must both report the player's error
    // and leave the window enabled.
    for (const std::string& source : {media->file("missing.avi"), text,
                                     "dvd://1 -dvd-device " + media->file("no-device")}) {
        SCOPED_TRACE(source);
        EXPECT_TRUE(testenv::errorOf([&] { Previewer::play_files(Source::parse(source), frame_); }).starts_with("ERROR ON MPLAYER\n\n"));
        EXPECT_TRUE(frame_->IsEnabled());
        // No answers are prepared, because the error has to come before any dialog opens.
        ModalAnswers answers;
        EXPECT_TRUE(testenv::errorOf([&] { Previewer::show_information(Source::parse(source), frame_); })
                        .starts_with("ERROR ON MPLAYER\n\n"));
        EXPECT_TRUE(answers.seen().empty());
        EXPECT_TRUE(frame_->IsEnabled());
    }
}

TEST_F(PreviewerTest, InformationAboutAPlainFileShowsTheSummaryAndThePlayersOutput)
{
    const std::string clip = fixtures::twoLanguageClip(media->path());
    std::string summary, output;
    // The texts are copied while the dialog is open. If another kind of dialog came up, both
    // strings would stay empty and the checks below would fail.
    ModalAnswers answers({[&](wxDialog& dialog) {
        if (auto* info = dynamic_cast<MediaInfoDialog*>(&dialog)) {
            summary = info->summaryCtrl()->GetValue().utf8_string();
            output = info->outputCtrl()->GetValue().utf8_string();
        }
        return wxID_OK;
    }});
    Watch watch = watching([&] { Previewer::show_information(Source::parse(clip), frame_); });
    EXPECT_FALSE(watch.mainEnabled);
    EXPECT_TRUE(frame_->IsEnabled());
    ASSERT_EQ(answers.seen().size(), 1u);
    EXPECT_EQ(answers.seen()[0].kind, "MediaInfoDialog");
    EXPECT_EQ(answers.seen()[0].title, "Information about two languages.mkv");
    EXPECT_TRUE(summary.starts_with("Length:           0:03\nSize:             ")) << summary;
    EXPECT_NE(summary.find("\nVideo:            mpeg4, 160\u00d7120, 25 frames per second\n"), std::string::npos)
        << summary;
    EXPECT_NE(summary.find("\nSound track 2:    vorbis, 44100 Hz, 1 channel, French, \u201cCommentary\u201d\n"),
              std::string::npos)
        << summary;
    EXPECT_TRUE(summary.ends_with("\nSubtitle track 1: subrip, Spanish")) << summary;
    EXPECT_NE(output.find("ID_AID_1_LANG=fre"), std::string::npos) << output;
    EXPECT_TRUE(playerRuns().empty());  // identification gets no test arguments
    EXPECT_EQ(toolChildren(), 0);
}

// A disc that cannot be probed, or a source the player knows nothing of, gets
// the player's own words as before: here its error.
TEST_F(PreviewerTest, InformationWithoutASummaryWhenTheSourceCannotBeProbed)
{
    ModalAnswers answers;
    EXPECT_TRUE(testenv::errorOf([&] { Previewer::show_information(Source::parse("vcd://2 -cdrom-device " + media->file("none")),
                                                                    frame_); })
                    .starts_with("ERROR ON MPLAYER\n\n"));
    EXPECT_TRUE(answers.seen().empty());
    EXPECT_TRUE(frame_->IsEnabled());
}

TEST_F(PreviewerTest, MediaInfoScreenshots)
{
    const std::string clip = fixtures::twoLanguageClip(media->path());
    for (const char* lang : {"en", "fr"}) {
        // Set before the dialog is built, so that it comes up in this language.
        guitest::useLanguage(lang);
        wxSize size;
        int summaryLines = 0;
        bool summaryWhole = false;
        ModalAnswers answers({[&](wxDialog& dialog) {
            // The cast to a reference throws if another dialog appears, so nothing below measures
            // the wrong window.
            auto& info = dynamic_cast<MediaInfoDialog&>(dialog);
            dialog.Move(0, 0);
            // Lets the pending layout and drawing happen before sizes are read and the picture is
            // taken.
            guitest::pump();
            size = dialog.GetSize();
            summaryLines = info.summaryCtrl()->GetNumberOfLines();
            // Every line of the summary shows, none clipped at the right.
            const wxSize shown = info.summaryCtrl()->GetClientSize();
            // The width may fall short of the control's best width by up to 40 pixels. The height
            // needs one full character height for each line, so seven lines of 17 pixels would ask
            // for 119.
            summaryWhole = shown.GetWidth() >= info.summaryCtrl()->GetBestSize().GetWidth() - 40 &&
                           shown.GetHeight() >= summaryLines * info.summaryCtrl()->GetCharHeight();
            EXPECT_FALSE(guitest::screenshot(&dialog, std::string("media-info-") + lang).empty());
            return wxID_OK;
        }});
        Previewer::show_information(Source::parse(clip), frame_);
        ASSERT_EQ(answers.seen().size(), 1u);
        EXPECT_EQ(summaryLines, 7);
        EXPECT_TRUE(summaryWhole);
        EXPECT_GE(size.GetWidth(), 600);
        EXPECT_LE(size.GetWidth(), 1200);
        EXPECT_LE(size.GetHeight(), 800);
    }
    // The language outlives the test, and other tests compare English texts.
    guitest::useLanguage("en");
}

TEST_F(PreviewerTest, InformationAboutADpgFileShowsHeaderThumbnailAndOutput)
{
    const std::string dpg = fixtures::dpg(media->path(), "v4mp2.dpg", 4, "mp2");
    std::string header, output;
    bool thumbnailMatchesFile = false, canReplace = false;
    ModalAnswers answers({[&](wxDialog& dialog) {
        auto& info = dynamic_cast<DpgInfoDialog&>(dialog);
        header = info.headerText()->GetValue().utf8_string();
        output = info.outputText()->GetValue().utf8_string();
        canReplace = info.selectThumbnailButton()->IsEnabled();
        const wxImage shown = info.thumbnail()->GetBitmap().ConvertToImage();
        const RgbImage stored = DpgThumbnail(dpg).getImage();
        // The size is checked first, and a mismatch ends the expression there. The comparison
        // reads 256 × 192 × 3 = 147456 bytes and would run past the end of a smaller picture.
        thumbnailMatchesFile = shown.GetWidth() == 256 && shown.GetHeight() == 192 &&
                               std::equal(shown.GetData(), shown.GetData() + 256 * 192 * 3, stored.rgb.data());
        return wxID_OK;
    }});
    Previewer::show_information(Source::parse(dpg), frame_);
    ASSERT_EQ(answers.seen().size(), 1u);
    EXPECT_EQ(answers.seen()[0].kind, "DpgInfoDialog");
    EXPECT_EQ(answers.seen()[0].title, "Information about v4mp2.dpg");
    EXPECT_TRUE(header.starts_with("DPG Version: 4\n")) << header;
    EXPECT_NE(output.find("ID_AUDIO_CODEC=mpg123"), std::string::npos) << output;
    EXPECT_TRUE(thumbnailMatchesFile);
    EXPECT_TRUE(canReplace);
}

class DpgInfoDialogTest : public PreviewerTest {};

TEST_F(DpgInfoDialogTest, SelectThumbnailReplacesOnlyTheThumbnailBytes)
{
    const std::string dpg = tmp_.file("film.dpg");
    // The dialog writes into the file it shows, so it works on a copy and the shared one keeps its
    // bytes.
    fs::copy_file(fixtures::dpg(media->path(), "v4mp2.dpg", 4, "mp2"), dpg);
    const std::string other = fixtures::dpg(media->path(), "v4vorbis.dpg", 4, "vorbis");
    const std::string v3 = fixtures::dpg(media->path(), "v3mp2.dpg", 3, "mp2");
    const std::string picture = tmp_.file("red.png");
    // At 640x360 the picture is wider in shape than the thumbnail: scaled to 256 across it is 144
    // high, which leaves bars of 24 rows above and below.
    testenv::ffmpeg({"-f", "lavfi", "-i", "color=c=red:size=640x360", "-frames:v", "1", picture});
    const std::vector<std::uint8_t> before = testenv::readBytes(dpg);

    // Lives on the stack although the frame is its parent. It must be gone before TearDown
    // destroys the frame, which would otherwise delete its child itself; the end of the test sees
    // to that.
    DpgInfoDialog dialog(frame_, dpg, "ID_FILENAME=film.dpg\n", "Information about film.dpg");
    dialog.Show();
    guitest::pump();
    // Returns after the button's handler has finished, file chooser and error box included, so the
    // file can be read straight after each press.
    auto press = [&] {
        wxCommandEvent event(wxEVT_BUTTON, wxID_OPEN);
        event.SetEventObject(dialog.selectThumbnailButton());
        dialog.selectThumbnailButton()->GetEventHandler()->ProcessEvent(event);
    };
    using Rgb = std::vector<int>;
    // Fetches the bitmap anew on each call, so it sees the thumbnail as it is after the latest
    // press.
    auto shownPixel = [&](int x, int y) {
        wxImage image = dialog.thumbnail()->GetBitmap().ConvertToImage();
        return Rgb{image.GetRed(x, y), image.GetGreen(x, y), image.GetBlue(x, y)};
    };

    // One entry for each press below, in the same order; the empty one stands for a cancelled
    // chooser. A press added or moved needs its entry here too.
    guitest::ChooserAnswers choices({{}, {v3}, {picture}, {other}});
    ModalAnswers answers({ModalAnswers::press(wxID_OK)});

    press();  // cancelled: nothing changes
    EXPECT_EQ(testenv::readBytes(dpg), before);

    press();  // a version-3 file has no thumbnail to give: the error box, the file untouched
    ASSERT_EQ(answers.seen().size(), 1u);
    EXPECT_EQ(answers.seen()[0].kind, "message");
    EXPECT_EQ(answers.seen()[0].title, "ERROR");
    EXPECT_EQ(testenv::readBytes(dpg), before);

    press();  // a picture, letterboxed into 256x192: only the thumbnail block changes
    const std::vector<std::uint8_t> after = testenv::readBytes(dpg);
    // Equal sizes come first, because the loop uses one index for both copies.
    ASSERT_EQ(after.size(), before.size());
    for (std::size_t i = 0; i < after.size(); ++i) {
        // The block runs from byte 52 up to, but not including, 52 + kBlockSize. Byte 51 and the
        // first byte after the block must already be as before.
        if (i < 52 || i >= 52 + DpgThumbnail::kBlockSize) {
            ASSERT_EQ(after[i], before[i]) << "byte " << i;
        }
    }
    // The loop would also pass for a file that nobody touched, so this asks for a real change.
    EXPECT_NE(after, before);
    const Rgb centre = shownPixel(128, 96);
    // The middle of the thumbnail lies inside the red picture. The limits leave room for small
    // shifts of colour in the conversions.
    EXPECT_TRUE(centre[0] > 240 && centre[1] < 10 && centre[2] < 10) << centre[0] << "," << centre[1];
    // Row 1 lies in the upper bar, which covers rows 0 to 23, so it must be pure black.
    EXPECT_EQ(shownPixel(128, 1), (Rgb{0, 0, 0}));
    // Converting the picture separately must give the same data as the block now stored in the
    // file.
    EXPECT_EQ(DpgThumbnail(dpg).getThumbData(), DpgThumbnail(picture).getThumbData());

    press();  // another version-4 file gives its own thumbnail
    EXPECT_EQ(DpgThumbnail(dpg).getThumbData(), DpgThumbnail(other).getThumbData());

    ASSERT_EQ(choices.requests().size(), 4u);
    EXPECT_EQ(choices.requests()[0].title, "Select a thumbnail file");
    // The chooser opens in the folder of the DPG file being shown.
    EXPECT_EQ(choices.requests()[0].folder, tmp_.path());
    // Covers all four presses: apart from the one error box, no dialog may have come up.
    EXPECT_EQ(answers.unexpected(), 0);
    EXPECT_TRUE(dialog.IsShown());
    dialog.Hide();
}

TEST_F(DpgInfoDialogTest, VersionThreeShowsNoThumbnailAndCannotReplaceIt)
{
    const std::string v3 = fixtures::dpg(media->path(), "v3mp2.dpg", 3, "mp2");
    DpgInfoDialog dialog(frame_, v3, "", "Information about v3mp2.dpg");
    EXPECT_TRUE(dialog.headerText()->GetValue().StartsWith("DPG Version: 3\n"));
    EXPECT_FALSE(dialog.selectThumbnailButton()->IsEnabled());
    // The cursor at the start keeps the first lines of the header in view.
    EXPECT_EQ(dialog.headerText()->GetInsertionPoint(), 0);
    // Escape closes it like the Close button.
    EXPECT_EQ(dialog.GetEscapeId(), wxID_CLOSE);
}

TEST_F(DpgInfoDialogTest, Screenshots)
{
    const std::string dpg = fixtures::dpg(media->path(), "v4mp2.dpg", 4, "mp2");
    // With -frames 0 the player identifies the file without playing it. The wrapper adds no wait
    // here, since -benchmark is not among the arguments. One output serves both languages.
    const std::string output =
        testenv::run({"mplayer", "-frames", "0", "-vo", "null", "-ao", "null", "-identify", dpg}).out;
    for (const char* lang : {"en", "fr"}) {
        guitest::useLanguage(lang);
        DpgInfoDialog dialog(frame_, dpg, Dialogs::fromUtf8(output), "Information about v4mp2.dpg");
        // Without a window manager the server leaves every window in the
        // corner, whatever position the window asked for: the picture is taken there.
        dialog.Move(0, 0);
        dialog.Show();
        guitest::pump();
        EXPECT_FALSE(guitest::screenshot(&dialog, std::string("dpg-info-dialog-") + lang).empty());
        dialog.Hide();
    }
    guitest::useLanguage("en");
}

}  // namespace
