/*
 * Tests how settings are loaded, saved, deleted and reset as ini files, by writing files by hand
 * or through the manager and comparing file text, settings and error messages.
 * ConfigurationManager keeps state between calls, a parser with the keys read so far and the
 * problems of the user file, so the order of calls matters: tests call start() to imitate a new
 * run, or initialize() to drop what an earlier case left. A load or save without a source goes to
 * the user file, one with a source to that source's own file. The later tests put damaged files,
 * pipes, links, missing permissions and a full disk in the way.
 */
#include "StderrCapture.h"
#include "common/TestEnv.h"
#include "core/ConfigurationManager.h"
#include "core/RuvixError.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>

#include <sys/stat.h>
#include <unistd.h>

using namespace std::string_literals;

namespace fs = std::filesystem;
namespace cm = ConfigurationManager;

namespace {

// A setting's value by its name.
Settings::Value valueOf(const Settings& settings, const std::string& name)
{
    // The lookup gives null for an unknown name. Throwing then makes a misspelt name in a table of
    // cases fail the test with that name instead of dereferencing null.
    const Settings::Field* field = Settings::field(name);
    if (!field)
        throw std::invalid_argument("no setting " + name);
    return settings.get(*field);
}

// Each test runs in a HOME of its own and starts from the settings a start
// of the program loads when there is no configuration yet.
class ConfigurationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // HOME has to change before start(), because the load looks for the configuration folder
        // below it.
        setenv("HOME", home_.path().c_str(), 1);
        settings = start();
    }
    void TearDown() override
    {
        // The manager's state outlives the fixture, so it is loaded again from the shared test
        // home; otherwise the next code to use it would still see this test's values.
        setenv("HOME", testenv::home().c_str(), 1);
        ConfigurationManager::loadUserSettings();
    }
    // What a start of the program does: the paths, then the settings of the user file.
    static Settings start()
    {
        ConfigurationManager::loadUserSettings();
        return cm::loadUserSettings();
    }

    // Built from home_ and not from the HOME variable, so it checks the manager's choice of folder
    // independently. A test that moves HOME elsewhere, as the full disk test does, has to spell
    // out its own path.
    std::string folder() const { return home_.path() + "/.config/ruvix"; }
    std::string userFile() const { return folder() + "/config.ini"; }
    // Creates the folder first, since a start does not create it and many tests write the file
    // before any save.
    void writeUserFile(const std::string& text) const
    {
        fs::create_directories(folder());
        testenv::writeFile(userFile(), text);
    }

    // GoogleTest builds a new fixture object for each test, so no files are carried from one test
    // to the next.
    testenv::TempDir home_;
    Settings settings;
};

// The exact bytes of a saved default configuration: order of sections and keys, True and False
// capitalised, a blank line after each section, and a space after the equals sign even when the
// value is empty. Other tests compare with it too, to show that the user file was not touched, so
// a new or changed default has to be entered here.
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
    const Settings defaults = settings;
    cm::saveConfiguration(settings);
    EXPECT_EQ(testenv::readFile(userFile()), kDefaultFile);

    // One number, one boolean and one text are moved off their defaults, so the comparison below
    // holds only if the load really overwrites them.
    settings.video_width = 1;
    settings.video_autotrack = false;
    settings.subtitles_font = "Serif";
    cm::loadConfiguration(settings);
    EXPECT_EQ(settings, defaults);
}

// Walks the settings table, so a setting added there is covered without a change here. Each field
// gets a value unlike its default, which must come back after a save and a fresh start.
TEST_F(ConfigurationTest, EverySettingSurvivesARestart)
{
    int n = 0;
    for (const Settings::Field& field : Settings::table()) {
        // Counts all fields, whatever their type, so that numbers and texts differ from field to
        // field and two swapped keys would show: the first field, if a number, gets -37, the
        // second -74.
        ++n;
        std::visit(
            [&](auto value) {
                using T = decltype(value);
                // The type held by the variant picks the branch at compile time. The text in the
                // last branch mixes what an ini file could misread: an accented letter, single and
                // double percent signs, a reference to another key, separators and brackets.
                if constexpr (std::is_same_v<T, int>)
                    settings.set(field, -n * 37);
                else if constexpr (std::is_same_v<T, bool>)
                    settings.set(field, !value);
                else
                    settings.set(field, "/chemin/été " + std::to_string(n) + " 50% 7%% %(dpg_version)s : = [x]");
            },
            settings.get(field));
    }
    const Settings saved = settings;
    cm::saveConfiguration(settings);
    const Settings loaded = start();  // what a restart does: defaults, then the user file
    // Compared field by field so that a failure names the setting that was lost.
    for (const Settings::Field& field : Settings::table())
        EXPECT_EQ(loaded.get(field), saved.get(field)) << field.name;
}

// Each case is a small file written by hand, one setting to look up and the value it must have.
// Keys and boolean words are accepted in any case, and a colon separates as well as an equals
// sign.
TEST_F(ConfigurationTest, ReadsTheFormsThatFilesMayHold)
{
    struct Case {
        std::string file;
        std::string setting;
        Settings::Value expected;
    };
    // Some cases depend on more than one rule. " +400  " after a colon loses its blanks and its
    // sign and gives 400; a temporary folder starting with a dash comes back as an absolute path
    // below the working folder; %(Other_Temporary)s finds the key despite its capitals; and
    // video_width under [GENERAL] is ignored, so the default 256 stays.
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
        // The parser keeps keys from one load to the next, so without this an other_output from an
        // earlier case could show up in a later one whose file does not have it.
        cm::initialize();
        settings = Settings::defaults();
        writeUserFile(c.file);
        cm::loadConfiguration(settings);
        EXPECT_EQ(valueOf(settings, c.setting), c.expected);
    }
}

// A load for a job is strict: the first bad value throws, and the message starts with the file and
// the line and contains the offending text.
TEST_F(ConfigurationTest, ValuesOfTheWrongFormStopTheLoad)
{
    // 2147483648 is one more than the largest 32-bit int, 2147483647, so it is well formed but
    // reported as too large, unlike 12abc or 1.5, which are not whole numbers at all.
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
            cm::loadConfiguration(settings);
            // Without this a load that wrongly succeeded would leave the case passing, as the
            // checks stand in the catch block.
            ADD_FAILURE() << "no error";
        } catch (const RuvixError& e) {
            std::string message = e.what();
            // rfind with position 0 can only match at the start, so this is a test for a prefix;
            // the other rfind checks in these tests work the same way.
            EXPECT_EQ(message.rfind(userFile() + ", line ", 0), 0u) << message;
            EXPECT_NE(message.find(fragment), std::string::npos) << message;
        }
    }
    // Settings read before the bad key keep their new values.
    settings = Settings::defaults();
    cm::initialize();
    // The third key is the bad one. The two before it have already been stored when the load
    // throws, while the preview size keeps its default of 10.
    writeUserFile("[GENERAL]\ndpg_version = 2\ndpg_quality = high\nother_previewsize = x\n");
    EXPECT_THROW(cm::loadConfiguration(settings), RuvixError);
    EXPECT_EQ(settings.dpg_version, 2);
    EXPECT_EQ(settings.dpg_quality, Quality::High);
    EXPECT_EQ(settings.other_previewsize, 10);
}

// Unlike loadConfiguration, a start does not throw on a bad file: it writes a warning with the
// file and line to standard error and goes on with the defaults.
TEST_F(ConfigurationTest, ABrokenUserFileDoesNotStopTheStart)
{
    writeUserFile("not an ini file\n");
    // The capture has to exist before start(), which writes the warning.
    StderrCapture log;
    settings = start();
    EXPECT_NE(log.text().find("WARNING: " + userFile() + ", line 1: "), std::string::npos)
        << log.text();
    EXPECT_EQ(settings.dpg_version, 4);
}

TEST_F(ConfigurationTest, PerMediaFileNames)
{
    // Disc locators keep their names; a file's own per-media file lies in
    // "media", named after the file and a checksum of its absolute path.
    const std::vector<std::pair<std::string, std::string>> discs = {
        {"dvd://2 -chapter 3-5 -dvd-device /dev/dvd", "dvd2 -chapter 3-5 -dvd-device devdvd.ini"},
        {"dvd://1 -dvd-device /dev/dvd", "dvd1 -dvd-device devdvd.ini"},
        {"vcd://1 -cdrom-device /dev/cdrom", "vcd1 -cdrom-device devcdrom.ini"},
        {"dvd://1 -dvd-device D:", "dvd1 -dvd-device D.ini"},
    };
    for (const auto& [source, name] : discs)
        EXPECT_EQ(cm::getMediaConfiguration(Source::parse(source)), folder() + "/" + name) << source;

    const std::vector<std::pair<std::string, std::string>> files = {
        {"/home/user/Videos/trip.avi", "trip.avi."},
        {"/films/config", "config."},
        {"/films/config.ini", "config.ini."},
    };
    // The name is the source's file name, a dot, the checksum and ".ini". For trip.avi that is 9 +
    // 12 + 4 = 25 characters. Even a source called config.ini therefore cannot land on the user
    // file.
    for (const auto& [source, start] : files) {
        const fs::path file = cm::getMediaConfiguration(Source::parse(source));
        EXPECT_EQ(file.parent_path(), folder() + "/media") << source;
        const std::string name = file.filename().string();
        EXPECT_EQ(name.rfind(start, 0), 0u) << name;
        EXPECT_EQ(name.size(), start.size() + 12 + 4) << name;  // 12 hex digits and ".ini"
        EXPECT_TRUE(name.ends_with(".ini")) << name;
    }
    // A relative name is the file in the working folder; names of any length fit.
    EXPECT_EQ(cm::getMediaConfiguration(Source::parse("trip.avi")),
              cm::getMediaConfiguration(Source::parse((fs::current_path() / "trip.avi").string())));
    // The path is normalised before the checksum is taken, so two spellings of one file share
    // their settings, while the same name in another folder gets a different file.
    EXPECT_EQ(cm::getMediaConfiguration(Source::parse("/a/../b/./trip.avi")), cm::getMediaConfiguration(Source::parse("/b/trip.avi")));
    EXPECT_NE(cm::getMediaConfiguration(Source::parse("/a/trip.avi")), cm::getMediaConfiguration(Source::parse("/b/trip.avi")));
    // The source name has 250 + 4 = 254 characters; with the dot, the checksum and ".ini" it would
    // reach 271, so it must be shortened to fit the 255 bytes that common Linux file systems
    // allow.
    EXPECT_LE(fs::path(cm::getMediaConfiguration(Source::parse("/a/" + std::string(250, 'x') + ".mkv"))).filename().string().size(),
              255u);
}

TEST_F(ConfigurationTest, SameNamedSourcesKeepSettingsOfTheirOwn)
{
    cm::saveConfiguration(settings);  // the user file: width 256
    settings.video_width = 320;
    settings.subtitles_file = "/a/other.srt";
    cm::saveConfiguration(settings, Source::parse("/a/Episode 01.mkv"));
    // A value found in neither file, so the 256 checked next can only come from the load.
    settings.video_width = 1;

    // No file exists for this source, so the load falls back on the user file, which also brings
    // the empty subtitle file back.
    cm::loadConfiguration(settings, Source::parse("/b/Episode 01.mkv"));  // same name, another folder: the user file
    EXPECT_EQ(settings.video_width, 256);
    EXPECT_EQ(settings.subtitles_file, "");
    cm::loadConfiguration(settings, Source::parse("/a/Episode 01.mkv"));
    EXPECT_EQ(settings.video_width, 320);
    EXPECT_EQ(settings.subtitles_file, "/a/other.srt");
    cm::loadConfiguration(settings);
    EXPECT_EQ(settings.video_width, 256);

    // Deleting the settings of one leaves the other's.
    settings.video_width = 128;
    // Gives the second source a file of its own first, so the delete has something to remove and a
    // delete that went by name alone would be noticed.
    cm::saveConfiguration(settings, Source::parse("/b/Episode 01.mkv"));
    cm::deleteConfiguration(Source::parse("/b/Episode 01.mkv"));
    EXPECT_FALSE(fs::exists(cm::getMediaConfiguration(Source::parse("/b/Episode 01.mkv"))));
    EXPECT_TRUE(fs::exists(cm::getMediaConfiguration(Source::parse("/a/Episode 01.mkv"))));
    cm::loadConfiguration(settings, Source::parse("/a/Episode 01.mkv"));
    EXPECT_EQ(settings.video_width, 320);
}

// Older files lie in the configuration folder itself and carry no checksum, so all sources of one
// name share them. They are used only while a source has no file of its own.
TEST_F(ConfigurationTest, FilesOfEarlierVersionsNamedAfterTheSourceAloneAreStillFound)
{
    cm::saveConfiguration(settings);
    testenv::writeFile(folder() + "/clip.avi.ini", "[VIDEO]\nvideo_width = 64\n");
    // A source named plainly "config" has a special older name, since config.ini is the user file.
    testenv::writeFile(folder() + "/config.media.cfg", "[VIDEO]\nvideo_width = 96\n");

    EXPECT_EQ(cm::getMediaConfiguration(Source::parse("/any/clip.avi")), folder() + "/clip.avi.ini");
    cm::loadConfiguration(settings, Source::parse("/any/clip.avi"));
    EXPECT_EQ(settings.video_width, 64);
    cm::loadConfiguration(settings, Source::parse("/films/config"));
    EXPECT_EQ(settings.video_width, 96);

    // Saving gives the source a file of its own; the old one stays for the
    // other sources of that name.
    settings.video_width = 32;
    cm::saveConfiguration(settings, Source::parse("/one/clip.avi"));
    // The lookup depends on what is on disk: the same call gave the old file for this name before
    // the save, and gives the new one now.
    EXPECT_NE(cm::getMediaConfiguration(Source::parse("/one/clip.avi")), folder() + "/clip.avi.ini");
    cm::loadConfiguration(settings, Source::parse("/two/clip.avi"));
    EXPECT_EQ(settings.video_width, 64);
    cm::loadConfiguration(settings, Source::parse("/one/clip.avi"));
    EXPECT_EQ(settings.video_width, 32);
}

// Loading a per-media file puts its keys over those the parser already holds, and then all
// settings are filled from the parser. A key the file lacks thus gets the parser's value, neither
// the default nor what the settings object held.
TEST_F(ConfigurationTest, APartialPerMediaFileKeepsWhatTheParserHeld)
{
    settings.video_fps = 20;
    cm::saveConfiguration(settings);
    cm::loadConfiguration(settings);
    // No per-media file has been saved yet, so the folder is made here; asking for the path only
    // computes it.
    fs::create_directories(fs::path(cm::getMediaConfiguration(Source::parse("/v/part.mkv"))).parent_path());
    testenv::writeFile(cm::getMediaConfiguration(Source::parse("/v/part.mkv")), "[VIDEO]\nvideo_width = 128\n");

    settings.video_fps = 99;  // not in the per-media file: the parser's 20 comes back
    cm::loadConfiguration(settings, Source::parse("/v/part.mkv"));
    EXPECT_EQ(settings.video_width, 128);
    EXPECT_EQ(settings.video_fps, 20);
}

// Unknown keys and sections stay in the parser after a load, and a save writes the whole parser,
// so they reach the file of a source too. Within [GENERAL] the keys from the file come first,
// followed by the known ones it lacked, such as dpg_quality.
TEST_F(ConfigurationTest, KeysAddedByHandAreCarriedIntoLaterFiles)
{
    writeUserFile("[NOTES]\nwho = me\n[GENERAL]\nmy_note = keep me\ndpg_version = 3\n");
    cm::loadConfiguration(settings);
    cm::saveConfiguration(settings, Source::parse("/v/clip.mkv"));
    std::string media = testenv::readFile(cm::getMediaConfiguration(Source::parse("/v/clip.mkv")));
    // The start-up load already gave the parser the four sections; the file's
    // own section comes after them, its keys in the file's order.
    EXPECT_EQ(media.rfind("[GENERAL]\nmy_note = keep me\ndpg_version = 3\ndpg_quality = normal\n", 0),
              0u)
        << media;
    EXPECT_TRUE(media.ends_with("subtitles_encoding = utf-8\n\n[NOTES]\nwho = me\n\n")) << media;
}

TEST_F(ConfigurationTest, ASourceNamedConfigNeverTouchesTheUserFile)
{
    cm::saveConfiguration(settings);
    settings.video_width = 100;
    cm::saveConfiguration(settings, Source::parse("/films/config"));
    // The capitalised spelling is tried as well, so a name that differs from the user file's only
    // in case is covered.
    cm::saveConfiguration(settings, Source::parse("/films/Config"));
    EXPECT_EQ(testenv::readFile(userFile()), kDefaultFile);

    cm::loadConfiguration(settings, Source::parse("/films/config"));
    EXPECT_EQ(settings.video_width, 100);
    cm::loadConfiguration(settings);
    EXPECT_EQ(settings.video_width, 256);
    // Deleting must also go to the source's own file: the user file has to survive it.
    cm::deleteConfiguration(Source::parse("/films/config"));
    EXPECT_TRUE(fs::exists(userFile()));
    EXPECT_FALSE(fs::exists(cm::getMediaConfiguration(Source::parse("/films/config"))));
}

// Saving doubles each percent sign and loading undoes it, so text that looks like a reference is
// kept literally: %(other_temporary)s is stored as %%(other_temporary)s and is not replaced by the
// folder on the next start.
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
        settings.other_output = c.value;
        settings.subtitles_file = c.value;
        cm::saveConfiguration(settings);
        std::string text = testenv::readFile(userFile());
        EXPECT_NE(text.find("other_output = " + c.stored + "\n"), std::string::npos) << text;
        settings = start();  // a fresh start reads the file
        EXPECT_EQ(settings.other_output, c.value);
        EXPECT_EQ(settings.subtitles_file, c.value);
        // Saved again without a change, the file stays the same.
        cm::saveConfiguration(settings);
        // If the load did not undo the doubling, each save would double again and /media/100%%
        // would grow to /media/100%%%%.
        EXPECT_EQ(testenv::readFile(userFile()), text);
    }
}

TEST_F(ConfigurationTest, AFileThatCannotBeWrittenIsReportedNamingTheFileAndTheReason)
{
    // With a plain file at .config the folder below it cannot be created, which the system reports
    // as error 20, "Not a directory".
    testenv::writeFile(home_.path() + "/.config", "a file where the folder should be");
    StderrCapture log;
    // The empty source stands for the user file, so both kinds of save are checked for the same
    // form of message.
    for (const std::string& source : {std::string(), std::string("/v/clip.avi")}) {
        SCOPED_TRACE(source);
        const std::string message = testenv::errorOf([&] { cm::saveConfiguration(settings, Source::parse(source)); });
        EXPECT_EQ(message.rfind("The settings cannot be saved to " + home_.path() + "/.config/ruvix/", 0), 0u)
            << message;
        EXPECT_TRUE(message.ends_with(": Not a directory")) << message;
    }
    EXPECT_NE(log.text().find("Cannot save user configuration: [Errno 20]"), std::string::npos) << log.text();
}

TEST_F(ConfigurationTest, DeleteRemovesOnlyThatSourcesFile)
{
    cm::saveConfiguration(settings);
    // Deleting the settings of a source that has none is not an error.
    EXPECT_NO_THROW(cm::deleteConfiguration(Source::parse("/v/none.avi")));
    cm::saveConfiguration(settings, Source::parse("/v/clip.avi"));
    // A source of the same name in another folder has no file, so this must leave the first one's
    // in place.
    cm::deleteConfiguration(Source::parse("/w/clip.avi"));
    EXPECT_TRUE(fs::exists(cm::getMediaConfiguration(Source::parse("/v/clip.avi"))));
    cm::deleteConfiguration(Source::parse("/v/clip.avi"));
    EXPECT_FALSE(fs::exists(cm::getMediaConfiguration(Source::parse("/v/clip.avi"))));
    EXPECT_TRUE(fs::exists(userFile()));
}

TEST_F(ConfigurationTest, ResetRemovesTheWholeFolder)
{
    EXPECT_NO_THROW(cm::resetAllConfiguration());  // nothing there yet
    cm::saveConfiguration(settings);
    cm::saveConfiguration(settings, Source::parse("dvd://1 -dvd-device /dev/dvd"));
    // A file the manager did not write; the reset removes the folder with everything in it, this
    // file included.
    testenv::writeFile(folder() + "/other.txt", "x");
    settings.video_width = 64;
    cm::saveConfiguration(settings);

    cm::resetAllConfiguration();
    EXPECT_FALSE(fs::exists(folder()));
    settings = start();  // the restart that follows a reset
    EXPECT_EQ(settings.video_width, 256);
}

// A user file that cannot be read whole: every value that can be read is
// used, each problem names the file and the line, and the file is kept as
// config.ini.bad before the first save.
TEST_F(ConfigurationTest, ADamagedUserFileKeepsWhatCanBeReadAndIsKeptBeforeASave)
{
    struct Case {
        std::string name;
        std::string text;
        std::string problem;  // expected in the first message, after "<file>, line N: "
        int line;
    };
    const std::string good = "[GENERAL]\ndpg_version = 3\nother_output = /films\n[VIDEO]\nvideo_fps = 20\n";
    // The binary case needs the s suffix: as a plain literal it would end at its first null byte.
    // In the duplicate case the first value counts, so video_fps stays 20 and the later 12 is
    // dropped.
    const std::vector<Case> cases = {
        {"duplicate key", good + "video_fps = 12\n", "the key \"video_fps\" occurs twice", 6},
        {"wrong type", good + "video_bitrate = abc\n", "\"abc\" is not a whole number", 6},
        {"truncated", good + "video_autofps = Fa", "\"Fa\" is not a boolean", 6},
        {"binary", good + "\x89PNG\r\n\x1a\n\0\0\0\rIHDR\n"s, "not UTF-8 text", 6},
        {"line before any section", "dpg_quality = high\n" + good, "before the first section header", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes the .bad copy of the case before, which would otherwise push this case's copy to
        // .bad.2.
        fs::remove_all(folder());
        writeUserFile(c.text);
        settings = start();
        const std::vector<std::string>& problems = cm::userFileProblems();
        // An assertion that ends the test, because front() on an empty list is undefined.
        ASSERT_FALSE(problems.empty());
        EXPECT_EQ(problems.front().rfind(userFile() + ", line " + std::to_string(c.line) + ": ", 0), 0u)
            << problems.front();
        EXPECT_NE(problems.front().find(c.problem), std::string::npos) << problems.front();
        EXPECT_EQ(settings.dpg_version, 3);
        EXPECT_EQ(settings.other_output, "/films");
        EXPECT_EQ(settings.video_fps, 20);
        // The name of the copy is settled at the start, before any save has made it.
        EXPECT_EQ(cm::userFileCopy(), userFile() + ".bad");
        // A job's load refuses the file rather than encoding with other settings.
        EXPECT_THROW(cm::loadConfiguration(settings), RuvixError);

        settings.video_bitrate = 400;
        cm::saveConfiguration(settings);
        // The copy holds the damaged text byte for byte, and the save that made it also clears the
        // list of problems.
        EXPECT_EQ(testenv::readFile(userFile() + ".bad"), c.text);
        EXPECT_TRUE(cm::userFileProblems().empty());
        cm::saveConfiguration(settings);  // kept once only
        EXPECT_FALSE(fs::exists(userFile() + ".bad.2"));
        settings = start();
        EXPECT_TRUE(cm::userFileProblems().empty());
        // The values rescued from the damaged file were written by the save, together with the new
        // bitrate, so they survive the next start.
        EXPECT_EQ(settings.dpg_version, 3);
        EXPECT_EQ(settings.video_fps, 20);
        EXPECT_EQ(settings.video_bitrate, 400);
    }
    // A copy from an earlier time is never replaced.
    writeUserFile("[VIDEO]\nvideo_width = x\n");
    // The folder was not emptied after the last case, so .bad is taken and the next free name is
    // .bad.2.
    settings = start();
    EXPECT_EQ(cm::userFileCopy(), userFile() + ".bad.2");
    cm::saveConfiguration(settings);
    EXPECT_EQ(testenv::readFile(userFile() + ".bad.2"), "[VIDEO]\nvideo_width = x\n");
    EXPECT_EQ(testenv::readFile(userFile() + ".bad"), cases.back().text);
}

using testenv::AsOrdinaryUser;

TEST_F(ConfigurationTest, WhatStandsInTheUserFilesPlaceIsReportedByName)
{
    // The folders on the way must let an ordinary user through.
    fs::create_directories(folder());
    // The user file is looked at under another user below, who needs access to every folder on the
    // way; otherwise all the cases would fail on the folder and not on the entry itself.
    for (const fs::path& p : {fs::path(home_.path()), fs::path(home_.path()) / ".config", fs::path(folder())})
        fs::permissions(p, fs::perms::all, fs::perm_options::replace);
    struct Case {
        std::string name;
        std::function<void()> make;
        std::string problem;
    };
    // Each make function puts something else at the user file's path. The ASSERT in the pipe case
    // leaves only that lambda, not the test.
    const std::vector<Case> cases = {
        {"no permission", [&] { writeUserFile("[GENERAL]\ndpg_version = 2\n"); fs::permissions(userFile(), fs::perms::none); },
         "[Errno 13] Permission denied: '" + userFile() + "'"},
        {"a folder", [&] { fs::create_directory(userFile()); }, userFile() + " is not a regular file"},
        {"a named pipe", [&] { ASSERT_EQ(::mkfifo(userFile().c_str(), 0666), 0); },
         userFile() + " is not a regular file"},
        {"a link to nothing", [&] { fs::create_symlink(folder() + "/gone.ini", userFile()); },
         userFile() + " is a link to a file that does not exist"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Works for whatever the last case left, be it file, folder, pipe or dangling link; a link
        // is removed itself, not followed.
        fs::remove_all(userFile());
        c.make();
        std::vector<std::string> problems;
        {
            // Root may read a file whatever its permission bits say, so the first case needs an
            // ordinary user. The scope ends before the next case, which must again create and
            // remove entries with the test's own rights.
            AsOrdinaryUser user;
            settings = start();
            problems = cm::userFileProblems();
        }
        ASSERT_EQ(problems.size(), 1u);
        EXPECT_EQ(problems.front(), c.problem);
        // The file of the first case says 2, so 4 shows that nothing was read from it and the
        // defaults apply.
        EXPECT_EQ(settings.dpg_version, 4);
        AsOrdinaryUser user;
        EXPECT_THROW(cm::loadConfiguration(settings), RuvixError);
    }
}

// A named pipe in a settings file's place is refused at once, never opened;
// a read-only file is left as it is.
TEST_F(ConfigurationTest, OnlyRegularFilesThatMayBeWrittenAreSaved)
{
    // The media folder lies inside the configuration folder, so this one call prepares the place
    // for both pipes.
    fs::create_directories(fs::path(cm::getMediaConfiguration(Source::parse("/v/clip.avi"))).parent_path());
    for (const std::string& source : {std::string(), std::string("/v/clip.avi")}) {
        SCOPED_TRACE(source);
        const std::string file = source.empty() ? userFile() : cm::getMediaConfiguration(Source::parse(source));
        ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
        const std::string message = testenv::errorOf([&] { cm::saveConfiguration(settings, Source::parse(source)); });
        EXPECT_EQ(message, "The settings cannot be saved to " + file + ": " + file + " is not a regular file");
        // The pipe must still be there: a save that wrote a new file and renamed it over the pipe
        // would have replaced it.
        EXPECT_TRUE(fs::is_fifo(file));
        fs::remove(file);
    }

    // Every folder is opened to all users, so a new file could be renamed over the old one. The
    // refusal below must therefore come from the read-only mode of the file itself.
    fs::permissions(home_.path(), fs::perms::all, fs::perm_options::replace);
    for (const fs::path& p : {fs::path(home_.path()) / ".config", fs::path(folder())})
        fs::permissions(p, fs::perms::all, fs::perm_options::replace);
    cm::saveConfiguration(settings);
    fs::permissions(userFile(), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read,
                    fs::perm_options::replace);
    // Differs from the saved 256, so a write that slipped through would change the text compared
    // at the end.
    settings.video_width = 128;
    AsOrdinaryUser user;
    // Owned by root when the test runs as root: unwritable for "nobody" either way.
    const std::string message = testenv::errorOf([&] { cm::saveConfiguration(settings); });
    EXPECT_EQ(message, "The settings cannot be saved to " + userFile() + ": Permission denied");
    EXPECT_EQ(testenv::readFile(userFile()), kDefaultFile);
}

// A save on a full disk fails and leaves the old file whole.
TEST_F(ConfigurationTest, ASaveOnAFullDiskLeavesTheOldFileWhole)
{
    testenv::TempDir mountPoint;
    // A tiny file system in memory can be filled quickly without touching the real disk. Where
    // mounting is not permitted, the test is skipped.
    const auto mounted = testenv::run({"mount", "-t", "tmpfs", "-o", "size=64k", "tmpfs", mountPoint.path()});
    if (mounted.status != 0)
        GTEST_SKIP() << "a small file system cannot be mounted here (mount needs root): " << mounted.err;
    // Unmounts on every way out of the test, a failed ASSERT included. It is declared after the
    // temporary folder and so destroyed before it, when nothing is mounted there any more; -l
    // detaches even a busy mount.
    struct Unmount {
        std::string path;
        ~Unmount() { testenv::run({"umount", "-l", path}); }
    } unmount{mountPoint.path()};

    setenv("HOME", mountPoint.path().c_str(), 1);
    settings = start();
    settings.other_output = "/films/kept";
    cm::saveConfiguration(settings);
    const std::string file = mountPoint.path() + "/.config/ruvix/config.ini";
    const std::string before = testenv::readFile(file);
    // Fill the disk, leaving less room than a settings file needs.
    {
        std::FILE* filler = std::fopen((mountPoint.path() + "/filler").c_str(), "w");
        ASSERT_NE(filler, nullptr);
        const std::string block(512, 'x');
        // Flushing after every 512 bytes makes a full disk show at once; otherwise the stream's
        // buffer would take blocks that never reach the disk.
        while (std::fwrite(block.data(), 1, block.size(), filler) == block.size() && std::fflush(filler) == 0) {
        }
        std::fclose(filler);
    }
    // Makes the new file several times the size of the old one, so it cannot fit in what little
    // room may be left.
    settings.other_output = std::string(3000, 'y');
    const std::string message = testenv::errorOf([&] { cm::saveConfiguration(settings); });
    EXPECT_EQ(message, "The settings cannot be saved to " + file + ": No space left on device");
    EXPECT_EQ(testenv::readFile(file), before);
    // Nothing half-written is left beside it.
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(fs::path(file).parent_path()))
        ++entries;
    // Only config.ini may be in the folder; a temporary file left by the failed save would be
    // counted as a second entry.
    EXPECT_EQ(entries, 1u);
    setenv("HOME", home_.path().c_str(), 1);
}

// settingsFor returns the settings of one source as a separate object, with its file laid over the
// settings passed in. Unlike loadConfiguration it leaves no trace in the parser, so the keys of
// one source cannot leak into the user file.
TEST_F(ConfigurationTest, ASourcesSettingsLeaveTheGlobalOnesAndTheParserAlone)
{
    writeUserFile("[GENERAL]\ndpg_version = 3\n[NOTES]\nwho = me\n");
    settings = start();
    settings.audio_bitrate_mp2 = 128;
    cm::saveConfiguration(settings);
    const Settings before = settings;
    fs::create_directories(fs::path(cm::getMediaConfiguration(Source::parse("/x/x.avi"))).parent_path());
    testenv::writeFile(cm::getMediaConfiguration(Source::parse("/x/x.avi")),
                       "[AUDIO]\naudio_bitrate_mp2 = 320\n[SUBTITLES]\nsubtitles_track = 7\n[EXTRA]\nk = v\n");
    const Settings own = cm::settingsFor(Source::parse("/x/x.avi"), settings);
    EXPECT_EQ(own.audio_bitrate_mp2, 320);
    EXPECT_EQ(own.subtitles_track, 7);
    EXPECT_EQ(own.dpg_version, 3);  // the user file's, under the per-media file
    EXPECT_EQ(settings, before);
    // This save is the real check on the parser: had it taken in the per-media file, the user file
    // would now also hold the [EXTRA] section.
    cm::saveConfiguration(settings);
    const std::string text = testenv::readFile(userFile());
    EXPECT_NE(text.find("audio_bitrate_mp2 = 128\n"), std::string::npos) << text;
    EXPECT_NE(text.find("subtitles_track = 0\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("[EXTRA]"), std::string::npos) << text;
}

}  // namespace
