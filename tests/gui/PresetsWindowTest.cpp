// Presets on the MAIN page: the user's own saved from what the window shows,
// a built-in one and the user's chosen (every page shows it), applied to a
// real encode, renamed and deleted.
#include "gui/WindowFixture.h"

#include "core/Presets.h"
#include "e2e/DpgCheck.h"
#include "gui/options/VideoPanel.h"
#include "gui/widgets/ValueChoice.h"

#include <wx/choice.h>
#include <wx/textdlg.h>

using guitest::ModalAnswers;
namespace fs = std::filesystem;

namespace {

// An answer that types name into the text dialog and presses OK.
ModalAnswers::Answer typeName(const std::string& name)
{
    return [name](wxDialog& dialog) {
        dynamic_cast<wxTextEntryDialog&>(dialog).SetValue(Dialogs::fromUtf8(name));
        return static_cast<int>(wxID_OK);
    };
}

int videoBitRate(const OptionPages& pages)
{
    return pages.video->choice1->selectedInt().value_or(0);
}

}  // namespace

TEST_F(WindowTest, APresetIsSavedChosenAppliedToAnEncodeRenamedAndDeleted)
{
    wxChoice& preset = *files().presetChoice();
    // What the window shows becomes the user's preset.
    files().versionChoice()->SetSelection(2);
    pages().video->choice1->selectValue(400);
    {
        ModalAnswers answers({typeName("  Evening shows ")});
        click("savePreset");
        EXPECT_EQ(answers.seen().size(), 1u);
        EXPECT_EQ(answers.unexpected(), 0);
    }
    EXPECT_TRUE(fs::is_regular_file(Presets::folder() + "/Evening shows.ini"));
    EXPECT_EQ(preset.GetStringSelection().utf8_string(), "Evening shows");
    EXPECT_TRUE(files().ownPresetChosen()) << "it may be renamed and deleted";

    // A built-in preset: the choices and the pages show it.
    preset.SetStringSelection("Best picture");
    files().choosePreset();
    EXPECT_EQ(files().versionChoice()->GetSelection(), 4);
    EXPECT_EQ(files().qualityChoice()->GetStringSelection().utf8_string(), "Extra High");
    EXPECT_EQ(videoBitRate(pages()), 448);
    EXPECT_FALSE(files().ownPresetChosen()) << "a built-in one can be neither renamed nor deleted";

    // The user's preset again, then a real encode with it.
    preset.SetStringSelection("Evening shows");
    files().choosePreset();
    EXPECT_EQ(files().versionChoice()->GetSelection(), 2);
    EXPECT_EQ(videoBitRate(pages()), 400);
    const std::string clip = dir_.file("clip.mkv");
    testenv::ffmpeg({"-f", "lavfi", "-i", "testsrc=duration=2:rate=25:size=160x120", "-f", "lavfi", "-i",
                     "sine=duration=2", "-ac", "2", "-c:v", "mpeg4", "-c:a", "mp2", clip});
    files().addFilesFromList({clip});
    {
        ModalAnswers answers;
        click("startEncoding");
        EXPECT_EQ(answers.seen().size(), 0u);
    }
    dpgcheck::Expect expect;
    expect.version = 2;
    dpgcheck::check(dir_.file("clip.dpg"), expect);

    // Renamed, then deleted after a Yes.
    {
        ModalAnswers answers({typeName("Nights")});
        files().renamePreset();
    }
    EXPECT_FALSE(fs::exists(Presets::folder() + "/Evening shows.ini"));
    EXPECT_EQ(preset.GetStringSelection().utf8_string(), "Nights");
    {
        ModalAnswers answers({ModalAnswers::press(wxID_YES)});
        files().deletePreset();
        ASSERT_EQ(answers.seen().size(), 1u);
        EXPECT_EQ(answers.seen()[0].message, "Delete the preset \"Nights\"?");
    }
    EXPECT_FALSE(fs::exists(Presets::folder() + "/Nights.ini"));
    EXPECT_EQ(preset.GetCount(), 3u) << "the built-in presets stay";
    fs::remove_all(Presets::folder());
}

// The preset chosen last shows again in the next run, as the window's size
// does; a built-in one in the language of that run. One deleted meanwhile
// shows nothing and says nothing; one renamed in the window is remembered by
// its new name.
TEST_F(WindowTest, TheChosenPresetIsRememberedAcrossRuns)
{
    auto nextRun = [this] {
        frame_->rememberState();
        const Settings kept = current();  // what the window showed
        frame_->Destroy();
        guitest::pump();
        frame_ = MainFrame::create(kept, std::vector<std::string>{});
        guitest::pump();
    };
    files().presetChoice()->SetStringSelection("Small file");
    files().choosePreset();
    nextRun();
    EXPECT_EQ(files().presetChoice()->GetStringSelection().utf8_string(), "Small file");
    guitest::useLanguage("fr");
    nextRun();
    EXPECT_EQ(files().presetChoice()->GetStringSelection().utf8_string(), "Petit fichier");
    guitest::useLanguage("en");
    nextRun();
    EXPECT_EQ(files().presetChoice()->GetStringSelection().utf8_string(), "Small file");

    Presets::save(current(), "Mine");
    nextRun();
    files().presetChoice()->SetStringSelection("Mine");
    files().choosePreset();
    {
        ModalAnswers answers({typeName("Yours")});
        files().renamePreset();
    }
    nextRun();
    EXPECT_EQ(files().presetChoice()->GetStringSelection().utf8_string(), "Yours");

    fs::remove(Presets::folder() + "/Yours.ini");
    {
        ModalAnswers answers;
        nextRun();
        EXPECT_TRUE(answers.seen().empty());
    }
    EXPECT_EQ(files().presetChoice()->GetSelection(), wxNOT_FOUND);
    EXPECT_EQ(files().presetChoice()->GetCount(), 3u);
    EXPECT_EQ(files().chosenPreset(), "");
    fs::remove_all(Presets::folder());
}
