// Presets: the built-in ones, the user's own saved, listed, chosen, renamed
// and deleted, in a HOME of the test's own.
#include "common/TestEnv.h"
#include "core/ConfigurationManager.h"
#include "core/Presets.h"
#include "core/RuvixError.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

// Each test runs on a new fixture with its own folder, so presets saved by one test are not seen
// by the next.
class PresetsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // HOME is changed first, so that the load after it already works with the test's folder.
        setenv("HOME", home_.path().c_str(), 1);
        ConfigurationManager::loadUserSettings();
    }
    void TearDown() override
    {
        // Undoes SetUp() in the same order while home_ still exists, so that later tests do not
        // depend on a folder belonging to this fixture.
        setenv("HOME", testenv::home().c_str(), 1);
        ConfigurationManager::loadUserSettings();
    }

    // Keeps the order of Presets::list(), so a comparison checks the order too: the built-in
    // presets first, then the user's by name, whatever the order of saving.
    std::vector<std::string> names() const
    {
        std::vector<std::string> result;
        for (const Presets::Entry& entry : Presets::list())
            result.push_back(entry.name + (entry.builtIn ? " (built in)" : ""));
        return result;
    }

    testenv::TempDir home_;
    Settings settings;
};

}  // namespace

// The three presets are applied on top of each other, so a later one must overwrite what an
// earlier one set (dpg_version goes from 4 to 1), while the width and the output folder set at the
// start must come through all three.
TEST_F(PresetsTest, BuiltInPresetsSetOnlyWhatTheyAreAbout)
{
    settings.video_width = 200;
    settings.other_output = "/somewhere";
    settings = Presets::apply(settings, "Best picture");
    EXPECT_EQ(settings.dpg_version, 4);
    EXPECT_EQ(settings.dpg_quality, Quality::DoublePass);
    settings = Presets::apply(settings, "Older players");
    EXPECT_EQ(settings.dpg_version, 1) << "version 1 has no GOP table";
    EXPECT_EQ(settings.audio_codec, AudioCodec::Mp2);
    settings = Presets::apply(settings, "Small file");
    EXPECT_EQ(settings.video_bitrate, 160);
    EXPECT_EQ(settings.audio_bitrate_mp2, 64);
    EXPECT_EQ(settings.video_width, 200) << "untouched";
    EXPECT_EQ(settings.other_output, "/somewhere") << "untouched";
    EXPECT_EQ(names(), (std::vector<std::string>{"Best picture (built in)", "Small file (built in)",
                                                 "Older players (built in)"}));
}

TEST_F(PresetsTest, SavedListedAppliedRenamedAndDeleted)
{
    settings.video_bitrate = 400;
    settings.audio_codec = AudioCodec::Vorbis;
    settings.subtitles_font = "DejaVu Serif";
    // The percent sign and the blanks have to come back from the file unchanged.
    settings.other_output = "/out/with % sign";
    settings.dpg_dvddevice = "/dev/sr1";
    Presets::save(settings, "Night shows");
    Presets::save(settings, "Another");
    const std::string file = Presets::folder() + "/Night shows.ini";
    EXPECT_EQ(Presets::folder(), home_.path() + "/.config/ruvix/presets");
    ASSERT_TRUE(fs::is_regular_file(file));
    EXPECT_EQ(testenv::readFile(file).find("dpg_dvddevice"), std::string::npos) << "devices are no part of it";
    // Files that are no presets are not listed.
    testenv::writeFile(Presets::folder() + "/notes.txt", "x");
    // This one has the right extension, but its leading dot keeps it off the list.
    testenv::writeFile(Presets::folder() + "/.hidden.ini", "x");
    EXPECT_EQ(names(), (std::vector<std::string>{"Best picture (built in)", "Small file (built in)",
                                                 "Older players (built in)", "Another", "Night shows"}));

    // Back to the defaults, so that the values checked next come from the preset file and not from
    // the assignments above.
    settings = Settings::defaults();
    settings = Presets::apply(settings, "Night shows");
    EXPECT_EQ(settings.video_bitrate, 400);
    EXPECT_EQ(settings.audio_codec, AudioCodec::Vorbis);
    EXPECT_EQ(settings.subtitles_font, "DejaVu Serif");
    EXPECT_EQ(settings.other_output, "/out/with % sign");
    EXPECT_NE(settings.dpg_dvddevice, "/dev/sr1");

    Presets::rename("Night shows", "Evenings");
    EXPECT_FALSE(fs::exists(file));
    settings = Settings::defaults();
    settings = Presets::apply(settings, "Evenings");
    EXPECT_EQ(settings.video_bitrate, 400);
    EXPECT_THROW(Presets::rename("Evenings", "Another"), RuvixError) << "no preset is replaced by a rename";
    // Both removals succeed, which also shows that the refused rename left both presets in place,
    // since removing a missing one throws.
    Presets::remove("Evenings");
    Presets::remove("Another");
    EXPECT_EQ(names().size(), 3u);
    EXPECT_THROW(Presets::apply(settings, "Evenings"), RuvixError);
}

TEST_F(PresetsTest, RefusedNamesAndDamagedFilesChangeNothing)
{
    // In turn: empty, blanks alone, a path separator, a leading dot, the name of a built-in
    // preset, a control character, and 101 characters.
    const std::string refused[] = {"", "  ", "a/b", ".hidden", "Best picture", "tab\there", std::string(101, 'x')};
    for (const std::string& name : refused)
        EXPECT_THROW(Presets::save(settings, name), RuvixError) << name;
    // Built-in presets can be neither renamed nor removed, and removing an unknown name is an
    // error rather than a silent success.
    EXPECT_THROW(Presets::rename("Best picture", "Mine"), RuvixError);
    EXPECT_THROW(Presets::remove("Small file"), RuvixError);
    EXPECT_THROW(Presets::remove("none such"), RuvixError);

    // A value that cannot be used: the whole preset is refused.
    fs::create_directories(Presets::folder());
    testenv::writeFile(Presets::folder() + "/Broken.ini", "[VIDEO]\nvideo_bitrate = 300\nvideo_width = wide\n");
    // Differs from the 300 in the file, so a bit rate taken over before the bad line was met would
    // show in the last check.
    settings.video_bitrate = 288;
    try {
        settings = Presets::apply(settings, "Broken");
        // ADD_FAILURE() goes on where FAIL() would return, so the bit rate is still checked.
        ADD_FAILURE() << "applied";
    } catch (const RuvixError& e) {
        EXPECT_NE(std::string(e.what()).find("Broken.ini, line 3"), std::string::npos) << e.what();
    }
    EXPECT_EQ(settings.video_bitrate, 288) << "nothing changed";
}
