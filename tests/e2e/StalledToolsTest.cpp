// No tool keeps a job waiting: a healthy sound that takes longer to encode
// than the watchdog's limit goes through; a tool that stops printing, that
// ignores SIGTERM, that is stopped (SIGSTOP) or killed, and a subtitle file
// that makes the renderer run away, each fail their source within the
// watchdog's limit and the grace after it, with the failing tool named and
// nothing left behind.
#include "common/TestEnv.h"
#include "e2e/DpgCheck.h"
#include "e2e/RunningRuvix.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;
using dpgcheck::listFolder;
using e2e::JobSetup;
using e2e::RunningRuvix;
using e2e::survivors;
using testenv::TempDir;

namespace {

// The watchdog's limit in these tests, and the most a failing source may
// take: the limit, the grace before a tool that was told to stop is killed,
// and room for the start and the end of the job on a busy machine.
constexpr int kStallSeconds = 3;
constexpr auto kFailsWithin = std::chrono::seconds(40);

std::string makeClip(const std::string& path, int seconds)
{
    const std::string d = std::to_string(seconds);
    testenv::ffmpeg({"-f", "lavfi", "-i", "testsrc2=s=320x240:r=25:d=" + d, "-f", "lavfi", "-i", "sine=f=440:d=" + d,
                     "-c:v", "libx264", "-preset", "ultrafast", "-c:a", "aac", path});
    return path;
}

// A stand-in for `tool` on the PATH that runs `script` (shell) when the
// tool's arguments hold `when`, and the real tool otherwise.
void standIn(const TempDir& bin, const std::string& tool, const std::string& when, const std::string& script)
{
    testenv::writeFile(bin.file(tool), "#!/bin/sh\n"
                                       "case \"$*\" in\n"
                                       "*'" + when + "'*) " + script + ";;\n"
                                       "*) exec /usr/bin/" + tool + " \"$@\";;\n"
                                       "esac\n");
    fs::permissions(bin.file(tool), fs::perms::owner_all);
}

std::vector<std::string> errorLines(const std::string& log)
{
    std::vector<std::string> found;
    std::istringstream in(log);
    for (std::string line; std::getline(in, line);)
        if (std::size_t at = line.find("ERROR: "); at != std::string::npos)
            found.push_back(line.substr(at));
    return found;
}

struct Outcome {
    int status = -1;
    std::string log;
};

// Runs ruvix on source with the watchdog's limit lowered, and checks that
// nothing is left behind: no tool, no temporary entry, no hidden output.
Outcome runWatched(const std::string& source, const std::vector<std::string>& more, const std::string& settings = {})
{
    JobSetup setup("", settings);
    TempDir logs;
    std::vector<std::string> env = {"HOME=" + setup.home.path(), "RUVIX_STALL_SECONDS=" + std::to_string(kStallSeconds)};
    env.insert(env.end(), more.begin(), more.end());
    RunningRuvix ruvix({"--dpg", source}, {env, RLIM_INFINITY}, logs);
    ruvix.waitForChild("mencoder", std::chrono::seconds(30));
    Outcome outcome;
    outcome.status = ruvix.wait(kFailsWithin);
    outcome.log = ruvix.err() + ruvix.out();
    EXPECT_EQ(listFolder(setup.tmp.path()), std::vector<std::string>{});
    EXPECT_EQ(survivors(ruvix.seenChildren(), std::chrono::seconds(3)), std::vector<pid_t>{});
    return outcome;
}

}  // namespace

// The sound's decoder reports its progress to the watchdog: a sound that
// takes longer than the limit to encode (twenty minutes of Vorbis, several
// seconds of work on a quiet machine) is no stall, also when it goes on long
// after the last picture, while the picture's encoder waits for its end.
TEST(StalledTools, AHealthySoundLongerThanTheLimitIsEncoded)
{
    TempDir dir;
    const std::string source = dir.file("tone.mkv");
    // Ten seconds of a still, small picture; the sound is long.
    testenv::ffmpeg({"-f", "lavfi", "-i", "color=c=gray:s=64x48:r=1:d=10", "-f", "lavfi", "-i",
                     "sine=f=440:d=1200:sample_rate=48000", "-ac", "2", "-c:v", "libx264", "-preset", "ultrafast",
                     "-c:a", "flac", source});
    const Outcome outcome = runWatched(source, {},
                                       "[VIDEO]\nvideo_autofps = False\nvideo_fps = 2\n"
                                       "[AUDIO]\naudio_codec = vorbis\n");
    EXPECT_EQ(outcome.status, 0) << outcome.log;
    EXPECT_EQ(errorLines(outcome.log), std::vector<std::string>{}) << outcome.log;
    EXPECT_EQ(listFolder(dir.path()), (std::vector<std::string>{"tone.dpg", "tone.mkv"}));
}

// Each stand-in fails its source with the words that name the tool at fault.
TEST(StalledTools, AToolThatStallsOrDiesFailsItsSourceNamingIt)
{
    struct Case {
        const char* label;
        const char* tool;
        const char* when;    // words of the run the stand-in takes over
        const char* script;  // what it does instead
        const char* words;   // what the log says
    };
    const Case cases[] = {
        // The sound's decoder says one status line and then nothing.
        {"silent sound decoder", "ffmpeg", " wav ",
         "printf 'size=       1kB time=00:00:00.50 bitrate= 1.0kbits/s speed=1x    \\r' >&2; exec sleep 600",
         "ffmpeg stopped making progress for 3 seconds while it kept running, and was stopped."},
        // The picture's decoder ignores SIGTERM: it is killed after the grace.
        {"deaf picture decoder", "ffmpeg", "yuv4mpegpipe", "trap '' TERM; exec sleep 600",
         "ffmpeg stopped making progress for 3 seconds while it kept running, and was stopped."},
        {"stopped picture decoder", "ffmpeg", "yuv4mpegpipe", "kill -STOP $$; exec /usr/bin/ffmpeg \"$@\"",
         "ffmpeg stopped making progress for 3 seconds while it kept running, and was stopped."},
        // sox stopped holds its decoder up: sox is named, not the decoder.
        {"stopped sox", "sox", "-V3", "kill -STOP $$; exec /usr/bin/sox \"$@\"",
         "sox stopped making progress for 3 seconds while it kept running, and was stopped."},
        {"killed sox", "sox", "-V3", "kill -KILL $$", "sox was ended by signal 9 (SIGKILL)."},
        {"killed sound decoder", "ffmpeg", " wav ", "kill -KILL $$", "ffmpeg was ended by signal 9 (SIGKILL)."},
        {"killed picture decoder", "ffmpeg", "yuv4mpegpipe", "kill -KILL $$",
         "ffmpeg was ended by signal 9 (SIGKILL)."},
    };
    TempDir dir;
    const std::string source = makeClip(dir.file("clip.mkv"), 2);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TempDir bin;
        standIn(bin, c.tool, c.when, c.script);
        const Outcome outcome =
            runWatched(source, {"PATH=" + bin.path() + ":" + std::getenv("PATH")}, "[AUDIO]\naudio_codec = vorbis\n");
        EXPECT_EQ(outcome.status, 1) << outcome.log;
        EXPECT_EQ(errorLines(outcome.log).size(), 1u) << outcome.log;
        EXPECT_NE(outcome.log.find(c.words), std::string::npos) << outcome.log;
        EXPECT_EQ(listFolder(dir.path()), std::vector<std::string>{"clip.mkv"});
    }
}

// A styled subtitle file built to make the renderer run away (thousands of
// huge, blurred, thick-bordered lines at once) fails its source, naming the
// file: the renderer, which ignores SIGTERM while it draws, is killed.
TEST(StalledTools, ASubtitleFileThatTheRendererCannotDrawIsNamed)
{
    TempDir dir;
    const std::string source = makeClip(dir.file("film.mkv"), 2);
    std::ofstream ass(dir.file("film.ass"));
    ass << "[Script Info]\nScriptType: v4.00+\nPlayResX: 384\nPlayResY: 288\n\n[V4+ Styles]\n"
           "Format: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, OutlineColour, BackColour, Bold, "
           "Italic, Underline, StrikeOut, ScaleX, ScaleY, Spacing, Angle, BorderStyle, Outline, Shadow, "
           "Alignment, MarginL, MarginR, MarginV, Encoding\n"
           "Style: Default,Sans,16,&Hffffff,&Hffffff,&H0,&H0,0,0,0,0,100,100,0,0,1,1,0,2,10,10,10,0\n\n"
           "[Events]\nFormat: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\n";
    for (int i = 0; i < 3000; ++i)
        ass << "Dialogue: 0,0:00:00.00,0:00:02.00,Default,,0,0,0,,{\\fs10000\\blur50\\bord500}W" << i << "\n";
    ass.close();
    const Outcome outcome = runWatched(source, {});
    EXPECT_EQ(outcome.status, 1) << outcome.log;
    const std::vector<std::string> errors = errorLines(outcome.log);
    ASSERT_EQ(errors.size(), 1u) << outcome.log;
    EXPECT_EQ(errors[0], "ERROR: film.mkv - The subtitle file " + dir.file("film.ass") +
                             " takes more memory or time to draw than a tool may have.")
        << outcome.log;
    EXPECT_EQ(listFolder(dir.path()), (std::vector<std::string>{"film.ass", "film.mkv"}));
}

// A probe has no progress to watch: one that does not answer (the player
// stopped while it reads the source) fails its source after the limit for
// such runs, naming the player, and leaves nothing behind.
TEST(StalledTools, AProbeThatDoesNotAnswerFailsItsSource)
{
    TempDir dir;
    const std::string source = makeClip(dir.file("clip.mkv"), 2);
    TempDir bin;
    standIn(bin, "mplayer", "-identify", "kill -STOP $$; exec /usr/bin/mplayer \"$@\"");
    JobSetup setup("", "");
    TempDir logs;
    RunningRuvix ruvix({"--dpg", source},
                       {{"HOME=" + setup.home.path(), "RUVIX_STALL_SECONDS=" + std::to_string(kStallSeconds),
                         "PATH=" + bin.path() + ":" + std::getenv("PATH")},
                        RLIM_INFINITY},
                       logs);
    ruvix.waitForChild("mplayer", std::chrono::seconds(30));
    const int status = ruvix.wait(kFailsWithin);
    const std::string log = ruvix.err() + ruvix.out();
    EXPECT_EQ(status, 1) << log;
    const std::vector<std::string> errors = errorLines(log);
    ASSERT_EQ(errors.size(), 1u) << log;
    EXPECT_NE(errors[0].find("mplayer did not answer within 10 seconds, and was stopped."), std::string::npos) << log;
    EXPECT_EQ(listFolder(setup.tmp.path()), std::vector<std::string>{});
    EXPECT_EQ(survivors(ruvix.seenChildren(), std::chrono::seconds(3)), std::vector<pid_t>{});
    EXPECT_EQ(listFolder(dir.path()), std::vector<std::string>{"clip.mkv"});
}
