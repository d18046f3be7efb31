// The player's command lines and the judgement of its runs, against the real
// player on DPG files made by the real encoder.
#include "common/MediaFixtures.h"
#include "common/TestEnv.h"
#include "core/ChildProcess.h"
#include "dpg/DpgHeader.h"
#include "encoder/PlayerCommands.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace {

using Args = std::vector<std::string>;

// Runs a player command as the window does and judges it; the output, or the error's message.
std::string runPlayer(const Args& command, PlayerCommands::Run run)
{
    // The output is read to its end before the wait: a child whose output nobody takes can block
    // on writing and never exit.
    ChildProcess proc(command);
    std::string output = proc.readAll();
    int status = proc.wait();
    // Throws when the run counts as failed, so the return below is reached only for an accepted
    // run. Tests that want the message wrap the call in testenv::errorOf.
    PlayerCommands::checkPlayerRun(run, status, output);
    return output;
}

// Null except while the suite runs. All tests of the suite write into this one folder, so their
// file names must differ, and "missing.avi" and "no-such-device" must never be created in it.
std::unique_ptr<testenv::TempDir> files;

class PlayerCommandsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { files = std::make_unique<testenv::TempDir>(); }
    static void TearDownTestSuite() { files.reset(); }
    // The environment belongs to the whole process: a value left behind would lengthen the play
    // commands of the next test. This also runs after a test that ended early by an exception.
    void TearDown() override { unsetenv("RUVIX_PLAYER_ARGS"); }
};

TEST_F(PlayerCommandsTest, ArgumentsOfEachKindOfSource)
{
    // A disc source splits into separate arguments, while a path stays one argument, blanks and
    // quotes included. The last case has a DPG name but no file to read offsets from, so it gets
    // its bare path, without -sb or -audiofile.
    const std::vector<std::pair<std::string, Args>> cases = {
        {"dvd://1 -dvd-device /dev/dvd", {"dvd://1", "-dvd-device", "/dev/dvd"}},
        {"dvd://3 -chapter 2-5 -dvd-device /dev/sr0", {"dvd://3", "-chapter", "2-5", "-dvd-device", "/dev/sr0"}},
        {"vcd://2 -cdrom-device /dev/cdrom", {"vcd://2", "-cdrom-device", "/dev/cdrom"}},
        {"/films/a film, with \"quotes\".avi", {"/films/a film, with \"quotes\".avi"}},
        {"/no/such/file.dpg", {"/no/such/file.dpg"}},
    };
    for (const auto& [source, expected] : cases)
        EXPECT_EQ(PlayerCommands::playerArguments(Source::parse(source)), expected) << source;

    EXPECT_EQ(PlayerCommands::identifyCommand(Source::parse("dvd://1 -dvd-device /dev/dvd")),
              (Args{"mplayer", "-frames", "0", "-vo", "null", "-ao", "null", "-identify", "dvd://1", "-dvd-device",
                    "/dev/dvd"}));
    EXPECT_EQ(PlayerCommands::playCommand(Source::parse("/a/b.mkv")), (Args{"mplayer", "/a/b.mkv"}));
    EXPECT_EQ(PlayerCommands::previewPlayCommand("/t/v.avi"), (Args{"mplayer", "/t/v.avi"}));

    // The test aid goes after the play and preview commands only.
    setenv("RUVIX_PLAYER_ARGS", " -vo null  -nosound -benchmark ", 1);
    // The variable is split at runs of blanks: the leading, doubled and trailing ones above must
    // not produce empty arguments, which the player would take for file names.
    EXPECT_EQ(PlayerCommands::playCommand(Source::parse("/a/b.mkv")),
              (Args{"mplayer", "/a/b.mkv", "-vo", "null", "-nosound", "-benchmark"}));
    EXPECT_EQ(PlayerCommands::previewPlayCommand("/t/v.avi"),
              (Args{"mplayer", "/t/v.avi", "-vo", "null", "-nosound", "-benchmark"}));
    // The variable is still set here. Its words would follow the source, so the source being last
    // shows that none were added.
    EXPECT_EQ(PlayerCommands::identifyCommand(Source::parse("/a/b.mkv")).back(), "/a/b.mkv");
}

TEST_F(PlayerCommandsTest, DpgFilesAreReadFromTheirVideoOffsetWithTheirOwnSoundBlock)
{
    // A path with blanks, a comma and a quote: the sub-file form takes it whole.
    const std::string path = fixtures::dpg(files->path(), "my film, \"cut\".dpg", 4, "mp2");
    // The expected offsets come from the header of the file just made, so the test holds whatever
    // sizes the encoder produces.
    DpgHeader header(path);
    const Args args = PlayerCommands::playerArguments(Source::parse(path));
    // -sb makes the player skip to the video. The sound is opened as a second view of the same
    // file, whose end is an offset and not a length: a block of 500 bytes at 1000 gives start
    // 1000, end 1500. The ",,:" closes the options, so commas in the path after it are harmless.
    EXPECT_EQ(args, (Args{"-sb", std::to_string(header.videoStart), "-audiofile",
                          "ffmpeg://subfile,,start," + std::to_string(header.audioStart) + ",end," +
                              std::to_string(header.audioStart + header.audioSize) + ",,:" + path,
                          path}));
}

// The player names the sound of every version and codec: the sound block is
// found, not the thumbnail or the video.
TEST_F(PlayerCommandsTest, IdentifyNamesTheSoundStreamOfEachVersionAndCodec)
{
    struct Case {
        int version;
        const char* codec;
        const char* audioCodecLine;
    };
    // The expected names are those of the player's decoders, so they differ from the encoder
    // names: libgsm comes back as ffgsm.
    const Case cases[] = {
        {0, "mp2", "ID_AUDIO_CODEC=mpg123"},     {2, "vorbis", "ID_AUDIO_CODEC=ffvorbis"},
        {3, "libgsm", "ID_AUDIO_CODEC=ffgsm"},   {4, "mp2", "ID_AUDIO_CODEC=mpg123"},
        {4, "vorbis", "ID_AUDIO_CODEC=ffvorbis"}, {4, "libgsm", "ID_AUDIO_CODEC=ffgsm"},
    };
    for (const Case& c : cases) {
        const std::string name = "v" + std::to_string(c.version) + "-" + c.codec + ".dpg";
        const std::string path = fixtures::dpg(files->path(), name, c.version, c.codec);
        const std::string output =
            runPlayer(PlayerCommands::identifyCommand(Source::parse(path)), PlayerCommands::Run::Identify);
        EXPECT_NE(output.find(c.audioCodecLine), std::string::npos) << name << "\n" << output;
        EXPECT_NE(output.find("ID_VIDEO_FORMAT=0x10000001"), std::string::npos) << name;
        EXPECT_NE(output.find("ID_VIDEO_WIDTH=256"), std::string::npos) << name;

        // Played as fast as it decodes: with its sound, to the end (the null
        // sound output would keep to real time, the fast PCM output does not).
        setenv("RUVIX_PLAYER_ARGS", "-vo null -ao pcm:fast:file=/dev/null -benchmark", 1);
        const std::string played = runPlayer(PlayerCommands::playCommand(Source::parse(path)), PlayerCommands::Run::Play);
        // Skipped when runPlayer throws; TearDown clears the variable then.
        unsetenv("RUVIX_PLAYER_ARGS");
        EXPECT_EQ(played.find("Audio: no sound"), std::string::npos) << name << "\n" << played;
        // This line shows that the player ran out of file and did not stop early for another
        // reason.
        EXPECT_NE(played.find("Exiting... (End of file)"), std::string::npos) << name << "\n" << played;
    }
}

TEST_F(PlayerCommandsTest, SourcesThePlayerCannotOpenAreErrors)
{
    const std::string text = files->file("notes.txt");
    testenv::writeFile(text, "no media in here\n");
    // A file that is absent, one that exists but holds no media, and discs on a device that is
    // absent.
    const std::string sources[] = {
        files->file("missing.avi"),
        text,
        "dvd://1 -dvd-device " + files->file("no-such-device"),
        "vcd://1 -cdrom-device " + files->file("no-such-device"),
    };
    setenv("RUVIX_PLAYER_ARGS", "-vo null -nosound -benchmark", 1);
    for (const std::string& source : sources) {
        for (auto run : {PlayerCommands::Run::Play, PlayerCommands::Run::Identify}) {
            const Args command = run == PlayerCommands::Run::Play ? PlayerCommands::playCommand(Source::parse(source))
                                                                  : PlayerCommands::identifyCommand(Source::parse(source));
            // An accepted run would give "(no error)" here, which fails the prefix check below.
            std::string message = testenv::errorOf([&] { runPlayer(command, run); });
            EXPECT_TRUE(message.starts_with("ERROR ON MPLAYER\n\n")) << source << "\n" << message;
            // The heading alone is not enough: something must follow it to tell the user what went
            // wrong.
            EXPECT_GT(message.size(), std::string("ERROR ON MPLAYER\n\n").size()) << source;
        }
    }
    // A player that fails by its status fails whatever it printed.
    EXPECT_EQ(testenv::errorOf([] {
                  PlayerCommands::checkPlayerRun(PlayerCommands::Run::Play, 1, "Starting playback...\n");
              }),
              "ERROR ON MPLAYER\n\nStarting playback...\n");
    // The exit line alone does not show that anything was identified.
    EXPECT_NE(testenv::errorOf([] {
                  // Status 0 and a line starting with "ID_" are both present, so neither may be
                  // taken as proof of success.
                  PlayerCommands::checkPlayerRun(PlayerCommands::Run::Identify, 0, "ID_EXIT=EOF\n");
              }),
              "(no error)");
    EXPECT_EQ(testenv::errorOf([] {
                  // The identifying line counts although other output comes before it.
                  PlayerCommands::checkPlayerRun(PlayerCommands::Run::Identify, 0, "x\nID_FILENAME=a\n");
              }),
              "(no error)");
}

TEST_F(PlayerCommandsTest, InformationTitleNamesTheFileOrTheDiscTitle)
{
    // The folder is dropped from a path, and the chapters and device from a disc. None of these
    // sources needs to exist, as the title comes from the parsed source alone.
    EXPECT_EQ(PlayerCommands::informationTitle(Source::parse("/films/holiday.avi")), "Information about holiday.avi");
    EXPECT_EQ(PlayerCommands::informationTitle(Source::parse("dvd://3 -dvd-device /dev/dvd")), "Information about dvd://3");
    EXPECT_EQ(PlayerCommands::informationTitle(Source::parse("dvd://3 -chapter 2-5 -dvd-device /dev/sr0")),
              "Information about dvd://3");
    EXPECT_EQ(PlayerCommands::informationTitle(Source::parse("vcd://2 -cdrom-device /dev/cdrom")), "Information about vcd://2");
}

}  // namespace
