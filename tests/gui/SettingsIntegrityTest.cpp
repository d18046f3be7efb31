// Nothing the user set is lost or mixed up: the individual settings window
// leaves the global settings as they were, a save that fails says so and
// starts nothing, the pages are saved when the window closes, sources of one
// name keep settings of their own, the quality's frame-rate rule holds from
// the start, and a configuration file that cannot be read whole is shown and
// kept.
#include "WindowFixture.h"

#include "core/ConfigurationManager.h"
#include "core/Paths.h"
#include "gui/GlobalSettings.h"
#include "gui/MediaMainFrame.h"
#include "gui/options/AudioPanel.h"
#include "gui/options/MediaOtherPanel.h"
#include "gui/options/MediaVideoPanel.h"
#include "gui/options/OtherPanel.h"
#include "gui/options/SubtitlesPanel.h"
#include "gui/options/VideoPanel.h"
#include "gui/widgets/ValueChoice.h"

#include <gtest/gtest.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/spinctrl.h>
#include <wx/textctrl.h>

#include <filesystem>
#include <functional>

#include <sys/stat.h>

namespace fs = std::filesystem;
using guitest::ModalAnswers;

namespace {

// The value of `key` in the text of a configuration file, as written.
std::string valueIn(const std::string& text, const std::string& key)
{
    for (const std::string& line : testenv::lines(text))
        if (line.rfind(key + " = ", 0) == 0)
            return line.substr(key.size() + 3);
    return "(missing)";
}

// An answer for the individual settings window: runs `inside`, then presses
// Save (which may refuse) or Cancel.
ModalAnswers::Answer mediaWindow(bool save, std::function<void(MediaMain&)> inside = {})
{
    return [save, inside](wxDialog& dialog) {
        auto& window = dynamic_cast<MediaMain&>(dialog);
        if (inside)
            inside(window);
        if (save)
            window.saveMediaSettings();
        else
            window.cancelMediaSettings();
        return window.GetReturnCode();
    };
}

}  // namespace

// A source with individual settings other than the global ones: whether its
// window is left with Cancel or Save, the global settings, what the global
// pages show after a refill (a new DPG version rebuilds the AUDIO bit rates)
// and what the next save writes are the global values.
TEST_F(WindowTest, IndividualSettingsNeverReachTheGlobalOnes)
{
    const std::string source = dir_.file("x.avi");
    testenv::writeFile(source, "x");
    ConfigurationManager::saveConfiguration(current());  // MP2 128, Vorbis 128, track 0, no subtitles file
    {
        Settings own = current();
        own.audio_bitrate_mp2 = 320;
        own.audio_bitrate_vorbis = 500;
        own.subtitles_track = 7;
        own.subtitles_file = dir_.file("other.srt");
        own.dpg_dvddevice = "/dev/sr9";
        ConfigurationManager::saveConfiguration(own, Source::parse(source));
    }
    files().addFilesFromList({source});
    select({0});
    for (const bool save : {false, true}) {
        SCOPED_TRACE(save ? "Save" : "Cancel");
        int shownRate = 0;
        ModalAnswers answers({mediaWindow(save, [&](MediaMain& window) {
            shownRate = window.pages().audio->choice2->selectedInt().value_or(0);
        })});
        click("setSettings");
        EXPECT_EQ(answers.unexpected(), 0);
        EXPECT_EQ(shownRate, 320) << "the window shows the source's own values";

        EXPECT_EQ(current().audio_bitrate_mp2, 128);
        EXPECT_EQ(current().audio_bitrate_vorbis, 128);
        EXPECT_EQ(current().subtitles_track, 0);
        EXPECT_EQ(current().subtitles_file, "");
        EXPECT_EQ(current().dpg_dvddevice, "/dev/dvd");

        // Version 4 to 3 and back: the AUDIO page fills its bit rates again.
        for (int version : {3, 4}) {
            files().versionChoice()->SetSelection(version);
            wxCommandEvent change(wxEVT_CHOICE);
            files().changeDPGLevel(change);
            EXPECT_EQ(audioPage().choice2->selectedInt(), 128);
        }
        frame_->globalSettings().save(nullptr);
        const std::string text = testenv::readFile(Paths::userConfigFile());
        EXPECT_EQ(valueIn(text, "audio_bitrate_mp2"), "128");
        EXPECT_EQ(valueIn(text, "audio_bitrate_vorbis"), "128");
        EXPECT_EQ(valueIn(text, "subtitles_track"), "0");
        EXPECT_EQ(valueIn(text, "subtitles_file"), "");
        EXPECT_EQ(valueIn(text, "dpg_dvddevice"), "/dev/dvd");
    }
}

// A failed save is shown with the file and the system's reason: the
// individual settings window stays open, and Start Encoding and DPG Preview
// start nothing with settings other than those shown.
TEST_F(WindowTest, FailedSavesAreShownAndStartNothing)
{
    const std::string source = dir_.file("clip.avi");
    testenv::writeFile(source, "x");
    files().addFilesFromList({source});
    select({0});

    // The folder of the individual settings cannot be made: a file is in its place.
    const std::string media = fs::path(ConfigurationManager::getMediaConfiguration(Source::parse(source))).parent_path().string();
    fs::remove_all(media);
    testenv::writeFile(media, "in the way");
    int codeAfterSave = -1;
    ModalAnswers refused({[&](wxDialog& dialog) {
                              auto& window = dynamic_cast<MediaMain&>(dialog);
                              window.saveMediaSettings();
                              codeAfterSave = window.GetReturnCode();
                              window.cancelMediaSettings();
                              return window.GetReturnCode();
                          },
                          ModalAnswers::press(wxID_OK)});
    click("setSettings");
    EXPECT_EQ(codeAfterSave, 0) << "the window stayed open";
    ASSERT_EQ(refused.seen().size(), 2u);
    EXPECT_EQ(refused.seen()[1].title, "ERROR");
    EXPECT_EQ(refused.seen()[1].message.rfind("The settings cannot be saved to " + media + "/clip.avi.", 0), 0u)
        << refused.seen()[1].message;
    EXPECT_TRUE(refused.seen()[1].message.ends_with(": Not a directory")) << refused.seen()[1].message;
    EXPECT_EQ(files().stateOf(0), "NO");
    fs::remove(media);

    // A named pipe in the user file's place: refused at once, never waited on.
    ASSERT_EQ(::mkfifo(Paths::userConfigFile().c_str(), 0600), 0);
    for (const char* command : {"startEncoding", "dpgPreview"}) {
        SCOPED_TRACE(command);
        std::string shown;
        ModalAnswers answers({readOutput(shown)});
        click(command);
        EXPECT_EQ(answers.unexpected(), 0);
        EXPECT_EQ(shown, "The settings cannot be saved to " + Paths::userConfigFile() + ": " +
                             Paths::userConfigFile() + " is not a regular file");
        EXPECT_TRUE(fs::is_fifo(Paths::userConfigFile()));
        EXPECT_EQ(files().resultOf(0), "") << "no batch started";
    }
    fs::remove(Paths::userConfigFile());
}

// What the user sets on the pages sticks when the window closes, and the
// individual settings window starts from what the pages show now.
TEST_F(WindowTest, ThePagesAreSavedWhenTheWindowClosesAndSetStartsFromThem)
{
    const std::string source = dir_.file("clip.avi");
    testenv::writeFile(source, "x");
    files().addFilesFromList({source});
    select({0});
    videoPage().checkBox1->SetValue(true);  // Keep Aspect
    videoPage().choice1->selectValue(400);
    otherPage().outputFolder->SetValue(dir_.file("not made yet"));
    pages().subtitles->textCtrl2->SetValue("DejaVu Serif");
    files().qualityChoice()->SetSelection(2);  // High

    int shownRate = 0;
    std::string shownQuality;
    ModalAnswers answers({mediaWindow(false, [&](MediaMain& window) {
        shownRate = window.pages().video->choice1->selectedInt().value_or(0);
        shownQuality = window.pages().other->qualityChoice->selectedText().value_or("");
    })});
    click("setSettings");
    EXPECT_EQ(shownRate, 400);
    EXPECT_EQ(shownQuality, "high");
    EXPECT_FALSE(fs::exists(Paths::userConfigFile())) << "Set saves nothing of the main window";

    frame_->Close(true);
    frame_ = nullptr;
    guitest::pump();
    const std::string text = testenv::readFile(Paths::userConfigFile());
    EXPECT_EQ(valueIn(text, "video_keepaspect"), "True");
    EXPECT_EQ(valueIn(text, "video_bitrate"), "400");
    EXPECT_EQ(valueIn(text, "other_output"), dir_.file("not made yet"));
    EXPECT_EQ(valueIn(text, "subtitles_font"), "DejaVu Serif");
    EXPECT_EQ(valueIn(text, "dpg_quality"), "high");
}

// Two files of one name in different folders keep settings of their own:
// Set on one, Delete on the other.
TEST_F(WindowTest, SourcesOfOneNameKeepSettingsOfTheirOwn)
{
    testenv::TempDir other;
    const std::string a = dir_.file("Episode 01.mkv"), b = other.file("Episode 01.mkv");
    testenv::writeFile(a, "x");
    testenv::writeFile(b, "x");
    files().addFilesFromList({a, b});
    for (int item : {0, 1}) {
        select({item});
        ModalAnswers answers({mediaWindow(true, [&](MediaMain& window) {
            window.pages().other->outputFolder->SetValue(item == 0 ? dir_.path()
                                                                                                 : other.path());
        })});
        click("setSettings");
        EXPECT_EQ(files().stateOf(item), "YES");
        EXPECT_EQ(files().stateOf(1 - item), item == 0 ? "NO" : "YES");
    }
    select({1});
    click("deleteSettings");
    EXPECT_EQ(files().stateOf(0), "YES");
    EXPECT_EQ(files().stateOf(1), "NO");
    EXPECT_EQ(ConfigurationManager::settingsFor(Source::parse(a), current()).other_output, dir_.path());
}

// Extra High needs 24 frames per second: the VIDEO pages apply the rule when
// they are built, not only when the quality is changed.
TEST_F(WindowTest, ExtraHighHoldsTheFrameRateAtTwentyFourFromTheStart)
{
    Settings settings = current();
    settings.dpg_quality = Quality::DoublePass;
    settings.video_autofps = false;
    settings.video_fps = 15;
    reopen(settings);
    EXPECT_EQ(videoPage().spinCtrl3->GetMin(), 24);
    EXPECT_EQ(videoPage().spinCtrl3->GetValue(), 24);

    // A source whose own quality is Extra High: its page too.
    const std::string source = dir_.file("clip.avi");
    testenv::writeFile(source, "x");
    {
        Settings own = current();
        own.dpg_quality = Quality::DoublePass;
        own.video_autofps = false;
        own.video_fps = 12;
        ConfigurationManager::saveConfiguration(own, Source::parse(source));
    }
    files().versionChoice()->SetSelection(4);
    files().qualityChoice()->SetSelection(1);  // the window's own quality: Normal
    files().addFilesFromList({source});
    select({0});
    int minimum = 0, value = 0;
    ModalAnswers answers({mediaWindow(false, [&](MediaMain& window) {
        auto* page = window.pages().video;
        minimum = page->spinCtrl3->GetMin();
        value = page->spinCtrl3->GetValue();
    })});
    click("setSettings");
    EXPECT_EQ(minimum, 24);
    EXPECT_EQ(value, 24);
}

// A configuration file that cannot be read whole: the window says which file
// and line, uses every value it could read, and keeps the file as
// config.ini.bad before saving over it.
TEST_F(WindowTest, ADamagedConfigurationFileIsShownAndKept)
{
    frame_->Destroy();
    frame_ = nullptr;
    guitest::pump();
    const std::string damaged =
        "[GENERAL]\ndpg_version = 3\nother_output = /films\n[VIDEO]\nvideo_bitrate = abc\nvideo_fps = 20\n";
    testenv::writeFile(Paths::userConfigFile(), damaged);
    Settings settings = Settings::defaults();
    ConfigurationManager::initialize();
    ConfigurationManager::loadWhatCan(settings);
    settings.other_temporary = temp_.path();

    ModalAnswers answers({ModalAnswers::press(wxID_OK)});
    frame_ = MainFrame::create(settings, std::vector<std::string>{});
    guitest::pump();
    ASSERT_EQ(answers.seen().size(), 1u);
    EXPECT_EQ(answers.seen()[0].title, "WARNING");
    const std::string& message = answers.seen()[0].message;
    EXPECT_EQ(message.rfind("The configuration file " + Paths::userConfigFile() + " could not be read whole.", 0), 0u)
        << message;
    EXPECT_NE(message.find("\nline 5: [VIDEO] video_bitrate: the value \"abc\" is not a whole number\n"),
              std::string::npos)
        << message;
    EXPECT_NE(message.find(Paths::userConfigFile() + ".bad"), std::string::npos) << message;
    EXPECT_EQ(files().versionChoice()->GetSelection(), 3);
    EXPECT_EQ(otherPage().outputFolder->GetValue(), "/films");
    EXPECT_EQ(testenv::readFile(Paths::userConfigFile()), damaged) << "nothing saved over it yet";

    frame_->Close(true);
    frame_ = nullptr;
    guitest::pump();
    EXPECT_EQ(testenv::readFile(Paths::userConfigFile() + ".bad"), damaged);
    const std::string text = testenv::readFile(Paths::userConfigFile());
    EXPECT_EQ(valueIn(text, "dpg_version"), "3");
    EXPECT_EQ(valueIn(text, "other_output"), "/films");
    EXPECT_EQ(valueIn(text, "video_fps"), "20");
    fs::remove(Paths::userConfigFile() + ".bad");
}
