#include "StderrCapture.h"
#include "common/TestEnv.h"
#include "core/ConfigurationManager.h"
#include "core/Globals.h"
#include "core/RuvixError.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace fs = std::filesystem;
namespace cm = ConfigurationManager;

namespace {

using Values = std::vector<Globals::SettingValue>;

// Every setting's current value, in the order of the table.
Values snapshot()
{
    Values values;
    for (const Globals::Setting& s : Globals::settings())
        std::visit([&](auto* v) { values.emplace_back(*v); }, s.variable);
    return values;
}

Globals::SettingValue valueOf(const std::string& name)
{
    for (const Globals::Setting& s : Globals::settings())
        if (name == s.name)
            return std::visit([](auto* v) { return Globals::SettingValue(*v); }, s.variable);
    throw std::invalid_argument("no setting " + name);
}

// Each test runs in a HOME of its own and starts from a freshly initialised
// Globals, as after a start of the program with no configuration yet.
class ConfigurationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        setenv("HOME", home_.path().c_str(), 1);
        Globals::initialize();
    }
    void TearDown() override
    {
        setenv("HOME", testenv::home().c_str(), 1);
        Globals::initialize();
        Globals::other_temporary = testenv::home();
    }

    std::string folder() const { return home_.path() + "/.config/ruvix"; }
    std::string userFile() const { return folder() + "/config.ini"; }
    void writeUserFile(const std::string& text) const
    {
        fs::create_directories(folder());
        testenv::writeFile(userFile(), text);
    }

    testenv::TempDir home_;
};

const char* const kDefaultFile =
    "[GENERAL]\n"
    "dpg_version = 4\n"
    "dpg_quality = normal\n"
    "dpg_vcddevice = /dev/cdrom\n"
    "dpg_dvddevice = /dev/dvd\n"
    "other_output = \n"
    "other_temporary = /tmp\n"
    "other_thumbnail = \n"
    "other_previewsize = 10\n"
    "\n"
    "[VIDEO]\n"
    "video_keepaspect = False\n"
    "video_width = 256\n"
    "video_track = 0\n"
    "video_autotrack = True\n"
    "video_height = 192\n"
    "video_bitrate = 288\n"
    "video_fps = 15\n"
    "video_autofps = True\n"
    "video_pixel = 3\n"
    "\n"
    "[AUDIO]\n"
    "audio_codec = mp2\n"
    "audio_track = 0\n"
    "audio_autotrack = True\n"
    "audio_bitrate_mp2 = 128\n"
    "audio_bitrate_vorbis = 128\n"
    "audio_frequency = 32000\n"
    "audio_normalize = False\n"
    "audio_mono = False\n"
    "\n"
    "[SUBTITLES]\n"
    "subtitles_source = auto\n"
    "subtitles_track = 0\n"
    "subtitles_file = \n"
    "subtitles_font = Sans\n"
    "subtitles_encoding = utf-8\n"
    "\n";

TEST_F(ConfigurationTest, DefaultsAreWrittenExactlyAndReadBack)
{
    EXPECT_FALSE(fs::exists(folder()));  // nothing is written at start-up
    Values defaults = snapshot();
    cm::saveConfiguration();
    EXPECT_EQ(testenv::readFile(userFile()), kDefaultFile);

    Globals::video_width = 1;
    Globals::video_autotrack = false;
    Globals::subtitles_font = "Serif";
    cm::loadConfiguration();
    EXPECT_EQ(snapshot(), defaults);
}

TEST_F(ConfigurationTest, EverySettingSurvivesARestart)
{
    int n = 0;
    for (const Globals::Setting& s : Globals::settings()) {
        ++n;
        std::visit(
            [&](auto* v) {
                using T = std::remove_pointer_t<decltype(v)>;
                if constexpr (std::is_same_v<T, int>)
                    *v = -n * 37;
                else if constexpr (std::is_same_v<T, bool>)
                    *v = !*v;
                else
                    *v = "/chemin/été " + std::to_string(n) + " 50% 7%% %(dpg_version)s : = [x]";
            },
            s.variable);
    }
    Values saved = snapshot();
    cm::saveConfiguration();
    Globals::initialize();  // what a restart does: defaults, then the user file
    Values loaded = snapshot();
    for (std::size_t i = 0; i < saved.size(); ++i) {
        EXPECT_EQ(loaded[i], saved[i]) << Globals::settings()[i].name;
    }
}

TEST_F(ConfigurationTest, ReadsTheFormsThatFilesMayHold)
{
    struct Case {
        std::string file;
        std::string setting;
        Globals::SettingValue expected;
    };
    const std::vector<Case> cases = {
        {"[VIDEO]\nVIDEO_WIDTH = 320\n", "video_width", 320},
        {"[VIDEO]\nvideo_bitrate:  +400  \n", "video_bitrate", 400},
        {"[VIDEO]\nvideo_track = -2\n", "video_track", -2},
        {"[VIDEO]\nvideo_keepaspect = yes\n", "video_keepaspect", true},
        {"[VIDEO]\nvideo_keepaspect = On\n", "video_keepaspect", true},
        {"[VIDEO]\nvideo_keepaspect = TRUE\n", "video_keepaspect", true},
        {"[VIDEO]\nvideo_keepaspect = 1\n", "video_keepaspect", true},
        {"[VIDEO]\nvideo_autofps = No\n", "video_autofps", false},
        {"[VIDEO]\nvideo_autofps = off\n", "video_autofps", false},
        {"[VIDEO]\nvideo_autofps = fAlSe\n", "video_autofps", false},
        {"[VIDEO]\nvideo_autofps = 0\n", "video_autofps", false},
        {"[GENERAL]\nother_output = /films/100%% sure\n", "other_output", std::string("/films/100% sure")},
        // A lone "%" written by hand stands for itself.
        {"[GENERAL]\nother_output = /media/100%\n", "other_output", std::string("/media/100%")},
        {"[GENERAL]\nother_output = 50% off %(\n", "other_output", std::string("50% off %(")},
        {"[GENERAL]\nother_temporary = -scratch\n", "other_temporary",
         (fs::current_path() / "-scratch").string()},
        {"[GENERAL]\nother_temporary = /scratch\nother_output = %(Other_Temporary)s/out\n",
         "other_output", std::string("/scratch/out")},
        {"[GENERAL]\nother_output = /films\n[VIDEO]\nother_output = /elsewhere\n", "other_output",
         std::string("/films")},
        // A key in another section than its own is not used.
        {"[GENERAL]\nvideo_width = 100\n", "video_width", 256},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        cm::initialize();
        Globals::resetSettings();
        writeUserFile(c.file);
        cm::loadConfiguration();
        EXPECT_EQ(valueOf(c.setting), c.expected);
    }
}

TEST_F(ConfigurationTest, ValuesOfTheWrongFormStopTheLoad)
{
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"[VIDEO]\nvideo_keepaspect = maybe\n", "\"maybe\" is not a boolean"},
        {"[VIDEO]\nvideo_keepaspect = \n", "\"\" is not a boolean"},
        {"[VIDEO]\nvideo_width = 12abc\n", "\"12abc\" is not a whole number"},
        {"[VIDEO]\nvideo_width = 1.5\n", "\"1.5\" is not a whole number"},
        {"[VIDEO]\nvideo_width = - 5\n", "\"- 5\" is not a whole number"},
        {"[VIDEO]\nvideo_width = 2147483648\n", "\"2147483648\" is too large"},
        {"[GENERAL]\nother_output = %(nothing)s\n", "\"nothing\""},
        {"video_width = 1\n[VIDEO]\n", "line 1: the line comes before the first section"},
        {"[VIDEO]\nvideo_width = 1\nvideo_width = 2\n", "line 3: the key \"video_width\" occurs twice"},
    };
    for (const auto& [file, fragment] : cases) {
        SCOPED_TRACE(file);
        cm::initialize();
        writeUserFile(file);
        try {
            cm::loadConfiguration();
            ADD_FAILURE() << "no error";
        } catch (const RuvixError& e) {
            std::string message = e.what();
            EXPECT_EQ(message.rfind(userFile() + ", line ", 0), 0u) << message;
            EXPECT_NE(message.find(fragment), std::string::npos) << message;
        }
    }
    // Settings read before the bad key keep their new values.
    Globals::resetSettings();
    cm::initialize();
    writeUserFile("[GENERAL]\ndpg_version = 2\ndpg_quality = high\nother_previewsize = x\n");
    EXPECT_THROW(cm::loadConfiguration(), RuvixError);
    EXPECT_EQ(Globals::dpg_version, 2);
    EXPECT_EQ(Globals::dpg_quality, "high");
    EXPECT_EQ(Globals::other_previewsize, 10);
}

TEST_F(ConfigurationTest, ABrokenUserFileDoesNotStopTheStart)
{
    writeUserFile("not an ini file\n");
    StderrCapture log;
    Globals::initialize();
    EXPECT_NE(log.text().find("WARNING: " + userFile() + ", line 1: "), std::string::npos)
        << log.text();
    EXPECT_EQ(Globals::dpg_version, 4);
}

TEST_F(ConfigurationTest, PerMediaFileNames)
{
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"/home/user/Videos/trip.avi", "trip.avi.ini"},
        {"trip.avi", "trip.avi.ini"},
        {"dvd://2 -chapter 3-5 -dvd-device /dev/dvd", "dvd2 -chapter 3-5 -dvd-device devdvd.ini"},
        {"dvd://1 -dvd-device /dev/dvd", "dvd1 -dvd-device devdvd.ini"},
        {"vcd://1 -cdrom-device /dev/cdrom", "vcd1 -cdrom-device devcdrom.ini"},
        {"dvd://1 -dvd-device D:", "dvd1 -dvd-device D.ini"},
        {"/films/config.ini", "config.ini.ini"},
        // A source named like the user file gets a name no other file can have.
        {"/films/config", "config.media.cfg"},
        {"/films/CONFIG", "CONFIG.media.cfg"},
    };
    for (const auto& [source, name] : cases)
        EXPECT_EQ(cm::getMediaConfiguration(source), folder() + "/" + name) << source;
}

TEST_F(ConfigurationTest, PerMediaFilesOverrideAndALaterLoadUndoesThem)
{
    cm::saveConfiguration();  // the user file: width 256, fps 15
    Globals::video_width = 320;
    cm::saveConfiguration("/a/clip.avi");
    EXPECT_TRUE(fs::is_regular_file(folder() + "/clip.avi.ini"));

    Globals::video_width = 1;
    cm::loadConfiguration("/b/clip.avi");  // same file name, same per-media file
    EXPECT_EQ(Globals::video_width, 320);
    cm::loadConfiguration("/a/other.avi");  // no file of its own: the user file again
    EXPECT_EQ(Globals::video_width, 256);
    cm::loadConfiguration("/a/clip.avi");
    EXPECT_EQ(Globals::video_width, 320);
    cm::loadConfiguration();
    EXPECT_EQ(Globals::video_width, 256);
}

TEST_F(ConfigurationTest, APartialPerMediaFileKeepsWhatTheParserHeld)
{
    Globals::video_fps = 20;
    cm::saveConfiguration();
    cm::loadConfiguration();
    testenv::writeFile(cm::getMediaConfiguration("/v/part.mkv"), "[VIDEO]\nvideo_width = 128\n");

    Globals::video_fps = 99;  // not in the per-media file: the parser's 20 comes back
    cm::loadConfiguration("/v/part.mkv");
    EXPECT_EQ(Globals::video_width, 128);
    EXPECT_EQ(Globals::video_fps, 20);
}

TEST_F(ConfigurationTest, KeysAddedByHandAreCarriedIntoLaterFiles)
{
    writeUserFile("[NOTES]\nwho = me\n[GENERAL]\nmy_note = keep me\ndpg_version = 3\n");
    cm::loadConfiguration();
    cm::saveConfiguration("/v/clip.mkv");
    std::string media = testenv::readFile(cm::getMediaConfiguration("/v/clip.mkv"));
    // The start-up load already gave the parser the four sections; the file's
    // own section comes after them, its keys in the file's order.
    EXPECT_EQ(media.rfind("[GENERAL]\nmy_note = keep me\ndpg_version = 3\ndpg_quality = normal\n", 0),
              0u)
        << media;
    EXPECT_TRUE(media.ends_with("subtitles_encoding = utf-8\n\n[NOTES]\nwho = me\n\n")) << media;
}

TEST_F(ConfigurationTest, ASourceNamedConfigNeverTouchesTheUserFile)
{
    cm::saveConfiguration();
    Globals::video_width = 100;
    cm::saveConfiguration("/films/config");
    cm::saveConfiguration("/films/Config");
    EXPECT_EQ(testenv::readFile(userFile()), kDefaultFile);

    cm::loadConfiguration("/films/config");
    EXPECT_EQ(Globals::video_width, 100);
    cm::loadConfiguration();
    EXPECT_EQ(Globals::video_width, 256);
    cm::deleteConfiguration("/films/config");
    EXPECT_TRUE(fs::exists(userFile()));
    EXPECT_FALSE(fs::exists(folder() + "/config.media.cfg"));
}

TEST_F(ConfigurationTest, PercentSignsInTextSettingsRoundTrip)
{
    struct Case {
        std::string value;
        std::string stored;  // as the file holds it
    };
    const std::vector<Case> cases = {
        {"/media/100%", "/media/100%%"},
        {"/films/50% off", "/films/50%% off"},
        {"%%", "%%%%"},
        {"/out/%(version)s", "/out/%%(version)s"},
        {"%(other_temporary)s", "%%(other_temporary)s"},
        {"%", "%%"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        Globals::other_output = c.value;
        Globals::subtitles_file = c.value;
        cm::saveConfiguration();
        std::string text = testenv::readFile(userFile());
        EXPECT_NE(text.find("other_output = " + c.stored + "\n"), std::string::npos) << text;
        Globals::initialize();  // a fresh start reads the file
        EXPECT_EQ(Globals::other_output, c.value);
        EXPECT_EQ(Globals::subtitles_file, c.value);
        // Saved again without a change, the file stays the same.
        cm::saveConfiguration();
        EXPECT_EQ(testenv::readFile(userFile()), text);
    }
}

TEST_F(ConfigurationTest, AFileThatCannotBeWrittenIsOnlyLogged)
{
    testenv::writeFile(home_.path() + "/.config", "a file where the folder should be");
    StderrCapture log;
    EXPECT_NO_THROW(cm::saveConfiguration());
    EXPECT_NO_THROW(cm::saveConfiguration("/v/clip.avi"));
    std::string text = log.text();
    const std::string line = "Cannot save user configuration: [Errno ";
    ASSERT_NE(text.find(line), std::string::npos) << text;
    EXPECT_NE(text.find(line, text.find(line) + 1), std::string::npos) << text;
}

TEST_F(ConfigurationTest, DeleteRemovesOnlyThatSourcesFile)
{
    cm::saveConfiguration();
    EXPECT_NO_THROW(cm::deleteConfiguration("/v/none.avi"));
    cm::saveConfiguration("/v/clip.avi");
    cm::deleteConfiguration("/w/clip.avi");
    EXPECT_FALSE(fs::exists(folder() + "/clip.avi.ini"));
    EXPECT_TRUE(fs::exists(userFile()));
}

TEST_F(ConfigurationTest, ResetRemovesTheWholeFolder)
{
    EXPECT_NO_THROW(cm::resetAllConfiguration());  // nothing there yet
    cm::saveConfiguration();
    cm::saveConfiguration("dvd://1 -dvd-device /dev/dvd");
    testenv::writeFile(folder() + "/other.txt", "x");
    Globals::video_width = 64;
    cm::saveConfiguration();

    cm::resetAllConfiguration();
    EXPECT_FALSE(fs::exists(folder()));
    Globals::initialize();  // the restart that follows a reset
    EXPECT_EQ(Globals::video_width, 256);
}

}  // namespace
