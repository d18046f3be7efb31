// The command-line jobs as a careless or hostile user runs them: inputs that
// are no regular files, broken DPG files, odd names and names that are no
// UTF-8, a disk that fills up, a missing sound track, a source cut short, and
// signals in the middle of an encode. Each ends with the right status, one
// clear line, and nothing left behind.
#include "common/TestEnv.h"
#include "e2e/DpgCheck.h"
#include "e2e/RunningRuvix.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using dpgcheck::listFolder;
using testenv::runRuvix;
using testenv::TempDir;
using e2e::JobSetup;
using e2e::RunningRuvix;
using e2e::survivors;

namespace {

// The log lines holding word, from the word on (the console's progress dots
// share the line with the log).
std::vector<std::string> linesWith(const std::string& text, const std::string& word)
{
    std::vector<std::string> found;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (std::size_t at = line.find(word); at != std::string::npos)
            found.push_back(line.substr(at));
    return found;
}

// The expectations for a DPG file made from a clip of makeClip (mono sound).
dpgcheck::Expect clipExpect()
{
    dpgcheck::Expect expect;
    expect.channels = 1;
    return expect;
}

bool hasHiddenFile(const std::string& folder)
{
    for (const std::string& name : listFolder(folder))
        if (name[0] == '.')
            return true;
    return false;
}

std::string makeClip(const std::string& path, int seconds, const std::string& audioCodec = "aac",
                     const std::string& videoCodec = "libx264")
{
    const std::string d = std::to_string(seconds);
    std::vector<std::string> args = {"-f", "lavfi", "-i", "testsrc2=s=320x240:r=25:d=" + d, "-f", "lavfi",
                                     "-i", "sine=f=440:d=" + d, "-c:v", videoCodec};
    if (videoCodec == "libx264")
        args.insert(args.end(), {"-preset", "ultrafast"});
    args.insert(args.end(), {"-c:a", audioCodec, path});
    testenv::ffmpeg(args);
    return path;
}

// A real version-4 DPG file made by the program from a short clip.
std::string makeDpg(const TempDir& dir, const std::string& name)
{
    JobSetup setup;
    std::string clip = makeClip(dir.file("clip-for-" + name + ".mp4"), 2);
    auto r = runRuvix({"--dpg", clip}, setup.env());
    EXPECT_EQ(r.status, 0) << r.err;
    fs::path made = fs::path(clip).replace_extension(".dpg");
    fs::rename(made, dir.file(name));
    fs::remove(clip);
    return dir.file(name);
}


}  // namespace

// ---------------------------------------------------------------- inputs and names

// A FIFO, a device and a folder are refused wherever a file is read, at once
// and with the file named; no job waits on them.
TEST(HostileJobs, InputsThatAreNoRegularFilesAreRefused)
{
    TempDir dir;
    const std::string fifo = dir.file("pipe.mkv");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    fs::create_directory(dir.file("folder.mkv"));
    const std::string dpg = makeDpg(dir, "good.dpg");
    const auto before = testenv::readBytes(dpg);
    const std::string picture = dir.file("pic.png");
    testenv::ffmpeg({"-f", "lavfi", "-i", "testsrc2=s=320x240", "-frames:v", "1", picture});
    const std::string clip = makeClip(dir.file("clip.mp4"), 1);

    struct Case {
        std::string label;
        std::vector<std::string> args;
        std::string thumbnailSetting;
    };
    for (const std::string& input : {fifo, std::string("/dev/zero"), dir.file("folder.mkv")}) {
        const std::vector<Case> cases = {
            {"--dpg source", {"--dpg", input}, ""},
            {"--avi input", {"--avi", input}, ""},
            {"--thumbnail image", {"--thumbnail=" + input, dpg}, ""},
            {"other_thumbnail", {"--dpg", clip}, "other_thumbnail = " + input + "\n"},
        };
        for (const Case& c : cases) {
            JobSetup setup(c.thumbnailSetting);
            std::vector<std::string> args = {"timeout", "-s", "KILL", "60", RUVIX_BINARY};
            args.insert(args.end(), c.args.begin(), c.args.end());
            auto r = testenv::run(args, {"HOME=" + setup.home.path(), "DISPLAY="});
            SCOPED_TRACE(c.label + " " + input);
            EXPECT_EQ(r.status, 1) << r.err;
            auto errors = linesWith(r.err, "ERROR");
            ASSERT_EQ(errors.size(), 1u) << r.err;
            if (c.thumbnailSetting.empty())
                EXPECT_EQ(errors[0], "ERROR: The file " + input + " cannot be read");
            else  // the setting is refused before any tool starts, naming itself and the file
                EXPECT_EQ(errors[0], "ERROR: clip.mp4 - The setting other_thumbnail names the file \"" + input +
                                         "\", which cannot be read");
            EXPECT_EQ(listFolder(setup.tmp.path()), std::vector<std::string>{});
        }
    }
    EXPECT_EQ(testenv::readBytes(dpg), before) << "the DPG file is untouched";
    EXPECT_EQ(listFolder(dir.path()),
              (std::vector<std::string>{"clip.mp4", "folder.mkv", "good.dpg", "pic.png", "pipe.mkv"}));
}

// A DPG file given to --dpg is converted to AVI; a broken one fails the job.
TEST(HostileJobs, BrokenDpgGivenToDpgEndsWithStatusOne)
{
    TempDir dir;
    struct Case {
        std::string name;
        std::string bytes;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"text.dpg", "DPG4 and then nothing useful", "is not a valid DPG file:"},
        // A header whose sound block reaches far beyond the end of the file.
        {"hostile.dpg", std::string("DPG0") + std::string(16, '\0') + std::string("\x24\0\0\0\xff\xff\xff\x7f", 8) +
                            std::string(8, '\0') + std::string(4000, 'x'),
         "is not a valid DPG file:"},
    };
    for (const Case& c : cases) {
        JobSetup setup;
        testenv::writeFile(dir.file(c.name), c.bytes);
        auto r = runRuvix({"--dpg", dir.file(c.name)}, setup.env());
        EXPECT_EQ(r.status, 1) << c.name << r.err;
        auto errors = linesWith(r.err, "ERROR");
        ASSERT_EQ(errors.size(), 1u) << r.err;
        EXPECT_NE(errors[0].find("ERROR: " + dir.file(c.name) + " " + c.message), std::string::npos) << r.err;
        EXPECT_FALSE(hasHiddenFile(dir.path()));
        EXPECT_EQ(listFolder(setup.tmp.path()), std::vector<std::string>{});
    }
    auto names = listFolder(dir.path());
    EXPECT_EQ(std::count_if(names.begin(), names.end(), [](const std::string& n) { return n.ends_with(".avi"); }), 0);
}

// The AVI file goes into the folder of the DPG file, named by its stem,
// whatever the DPG file is called.
TEST(HostileJobs, AviIsWrittenBesideTheInputUnderItsStem)
{
    TempDir dir;
    const std::string dpg = makeDpg(dir, "source.dpg");
    struct Case {
        std::string input;  // relative to dir
        std::string avi;
    };
    const std::vector<Case> cases = {
        {"in/x/a", "in/x/a.avi"},
        {"in/x/ab.d", "in/x/ab.avi"},
        {"in/x/Film.DPG", "in/x/Film.avi"},
        {"in/x/two.dots.dpg", "in/x/two.dots.avi"},
    };
    for (const Case& c : cases) {
        fs::create_directories(fs::path(dir.file(c.input)).parent_path());
        fs::copy_file(dpg, dir.file(c.input));
        auto r = runRuvix({"--avi", c.input}, {}, dir.path());
        EXPECT_EQ(r.status, 0) << c.input << r.err;
        EXPECT_TRUE(fs::is_regular_file(dir.file(c.avi))) << c.input;
        fs::remove(dir.file(c.input));
        fs::remove(dir.file(c.avi));
        EXPECT_EQ(listFolder(dir.file("in/x")), std::vector<std::string>{}) << c.input;
    }
    EXPECT_EQ(listFolder(dir.path()), (std::vector<std::string>{"in", "source.dpg"}));
    EXPECT_EQ(listFolder(dir.file("in")), std::vector<std::string>{"x"});
}

// Names that are no UTF-8 keep their bytes through every job.
TEST(HostileJobs, NamesThatAreNoUtf8KeepTheirBytes)
{
    TempDir dir;
    const std::string stem = "caf\xe9 \xff";
    const std::string clip = makeClip(dir.file(stem + ".mkv"), 2);
    const std::string picture = dir.file("pic\xe9.png");
    testenv::ffmpeg({"-f", "lavfi", "-i", "testsrc2=s=320x240", "-frames:v", "1", picture});
    JobSetup setup;

    auto dpg = runRuvix({"--dpg", clip}, setup.env());
    ASSERT_EQ(dpg.status, 0) << dpg.err;
    ASSERT_TRUE(fs::is_regular_file(dir.file(stem + ".dpg")));
    dpgcheck::check(dir.file(stem + ".dpg"), clipExpect());

    const auto before = testenv::readBytes(dir.file(stem + ".dpg"));
    auto thumb = runRuvix({"--thumbnail=" + picture, dir.file(stem + ".dpg")}, setup.env());
    EXPECT_EQ(thumb.status, 0) << thumb.err;
    EXPECT_NE(testenv::readBytes(dir.file(stem + ".dpg")), before) << "the thumbnail was replaced";

    auto avi = runRuvix({"--avi", dir.file(stem + ".dpg")}, setup.env());
    EXPECT_EQ(avi.status, 0) << avi.err;
    EXPECT_TRUE(fs::is_regular_file(dir.file(stem + ".avi")));
    // The log shows the name as text: the bytes that are no UTF-8 become U+FFFD.
    EXPECT_NE(avi.err.find("caf\xef\xbf\xbd \xef\xbf\xbd.dpg"), std::string::npos) << avi.err;
    EXPECT_EQ(listFolder(dir.path()),
              (std::vector<std::string>{stem + ".avi", stem + ".dpg", stem + ".mkv", "pic\xe9.png"}));
}

// ---------------------------------------------------------------- failures told as such

// A write cut short (here by a file size limit, as on a full disk: mencoder
// does not notice and ends well) makes the conversion fail; nothing is published.
TEST(HostileJobs, AviCutShortByAFullDiskIsAnError)
{
    TempDir dir;
    const std::string dpg = makeDpg(dir, "movie.dpg");
    const dpgcheck::Header header = dpgcheck::check(dpg, clipExpect());
    // Each stream alone fits; the AVI file holding both does not.
    const rlim_t limit = static_cast<rlim_t>(std::max(header.audioSize, header.videoSize) + 8192);
    ASSERT_LT(limit, static_cast<rlim_t>(header.audioSize + header.videoSize));

    struct Case {
        rlim_t limit;
        int status;
    };
    for (const Case& c : {Case{limit, 1}, Case{RLIM_INFINITY, 0}}) {
        TempDir logs;
        RunningRuvix ruvix({"--avi", dpg}, {{}, c.limit}, logs);
        EXPECT_EQ(ruvix.wait(std::chrono::seconds(60)), c.status) << ruvix.err();
        auto errors = linesWith(ruvix.err(), "ERROR");
        if (c.status == 1) {
            ASSERT_EQ(errors.size(), 1u) << ruvix.err();
            EXPECT_EQ(errors[0], "ERROR: The AVI file " + dir.file("movie.avi") +
                                     " was not written whole (is the disk full?)");
            EXPECT_EQ(listFolder(dir.path()), std::vector<std::string>{"movie.dpg"});
        } else {
            EXPECT_EQ(errors.size(), 0u) << ruvix.err();
            EXPECT_EQ(listFolder(dir.path()), (std::vector<std::string>{"movie.avi", "movie.dpg"}));
        }
    }
}

// A sound track that is not there: an error naming the source and the tracks it has.
TEST(HostileJobs, MissingSoundTrackIsAnErrorNamingTheSource)
{
    TempDir dir;
    const std::string clip = makeClip(dir.file("clip.mkv"), 2);
    for (const std::string codec : {"mp2", "vorbis", "libgsm"}) {
        JobSetup setup("", "[AUDIO]\naudio_codec = " + codec + "\naudio_autotrack = False\naudio_track = 99\n");
        auto r = runRuvix({"--dpg", clip}, setup.env());
        SCOPED_TRACE(codec);
        EXPECT_EQ(r.status, 1) << r.err;
        auto errors = linesWith(r.err, "ERROR");
        ASSERT_GE(errors.size(), 1u) << r.err;
        EXPECT_EQ(errors[0], "ERROR: " + clip + " has no sound track 100: its sound tracks are 1.");
        EXPECT_EQ(listFolder(dir.path()), std::vector<std::string>{"clip.mkv"});
        EXPECT_EQ(listFolder(setup.tmp.path()), std::vector<std::string>{});
    }
}

// A source that ends long before its announced length gives a DPG file and a
// warning naming it; a whole source gives no warning.
TEST(HostileJobs, SourceCutShortIsKeptWithAWarning)
{
    TempDir dir;
    // An AVI file announces its length in its header; cut it in half.
    const std::string whole = makeClip(dir.file("whole.avi"), 10, "pcm_s16le", "mpeg4");
    auto bytes = testenv::readBytes(whole);
    bytes.resize(bytes.size() / 2);
    testenv::writeBytes(dir.file("cut.avi"), bytes);

    for (const auto& [name, warned] : {std::pair{"cut", true}, std::pair{"whole", false}}) {
        JobSetup setup;
        const std::string source = dir.file(std::string(name) + ".avi");
        auto r = runRuvix({"--dpg", source}, setup.env());
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(fs::is_regular_file(dir.file(std::string(name) + ".dpg")));
        auto warnings = linesWith(r.err, "WARNING: only");
        if (warned) {
            ASSERT_EQ(warnings.size(), 1u) << r.err;
            EXPECT_NE(warnings[0].find("of the 10.0 seconds of " + source + " were encoded"), std::string::npos)
                << warnings[0];
        } else {
            EXPECT_EQ(warnings.size(), 0u) << r.err;
        }
    }
}

// ---------------------------------------------------------------- signals

// SIGINT, SIGTERM and SIGHUP in the middle of an encode take the abort path:
// tools stopped, files removed, one ERROR line, the conventional status.
TEST(HostileJobs, SignalsAbortTheJobAndLeaveNothing)
{
    TempDir dir;
    const std::string clip = makeClip(dir.file("long.mkv"), 40);
    struct Case {
        int signal;
        std::string codec;
        std::string tool;  // running when the signal comes
    };
    for (const Case& c : {Case{SIGINT, "mp2", "mencoder"}, Case{SIGTERM, "vorbis", "sox"},
                          Case{SIGHUP, "libgsm", "sox"}}) {
        SCOPED_TRACE(strsignal(c.signal));
        JobSetup setup("dpg_quality = doublepass\n", "[AUDIO]\naudio_codec = " + c.codec + "\n");
        TempDir logs;
        RunningRuvix ruvix({"--dpg", clip}, {setup.env(), RLIM_INFINITY}, logs);
        // Both tools are at work: each has opened its pipe or its file in the temporary folder.
        ASSERT_TRUE(ruvix.waitForChild(c.tool, std::chrono::seconds(60), setup.tmp.path())) << ruvix.err();
        ASSERT_TRUE(ruvix.waitForChild("mencoder", std::chrono::seconds(60), setup.tmp.path())) << ruvix.err();
        ::kill(ruvix.pid(), c.signal);
        EXPECT_EQ(ruvix.wait(std::chrono::seconds(30)), 128 + c.signal) << ruvix.err();
        auto errors = linesWith(ruvix.err() + ruvix.out(), "ERROR");
        ASSERT_EQ(errors.size(), 1u) << ruvix.err();
        EXPECT_EQ(errors[0], "ERROR: Process aborted by user.");
        EXPECT_EQ(listFolder(setup.tmp.path()), std::vector<std::string>{});
        EXPECT_EQ(listFolder(dir.path()), std::vector<std::string>{"long.mkv"});
        EXPECT_EQ(survivors(ruvix.seenChildren(), std::chrono::seconds(3)), std::vector<pid_t>{});
    }
}

// A tool that keeps running without making progress (here a stand-in
// mencoder that says the same line for ever, as mencoder does when told to
// stop at the very end of a source) is stopped by the watchdog: the source
// fails with a message saying so and the tool's last lines, and nothing is
// left behind. The test shortens the watchdog's minute to two seconds.
TEST(HostileJobs, AToolThatStopsMakingProgressFailsItsSource)
{
    TempDir dir;
    TempDir bin;
    const std::string clip = makeClip(dir.file("clip.mp4"), 2);
    testenv::writeFile(bin.file("mencoder"),
                       "#!/bin/sh\n"
                       "printf 'Pos:   0.5s     12f ( 25%%)  0fps Trem:   0min   0mb\\r'\n"
                       "while :; do echo 'ds_fill_buffer: EOF reached'; sleep 0.05; done\n");
    fs::permissions(bin.file("mencoder"), fs::perms::owner_all);
    JobSetup setup;
    TempDir logs;
    RunningRuvix ruvix({"--dpg", clip},
                       {{"HOME=" + setup.home.path(), "RUVIX_STALL_SECONDS=2",
                         "PATH=" + bin.path() + ":" + std::getenv("PATH")},
                        RLIM_INFINITY},
                       logs);
    ASSERT_TRUE(ruvix.waitForChild("mencoder", std::chrono::seconds(30))) << ruvix.err();
    EXPECT_EQ(ruvix.wait(std::chrono::seconds(60)), 1) << ruvix.err();
    const std::string log = ruvix.err() + ruvix.out();
    EXPECT_NE(log.find("ERROR: clip.mp4 - mencoder stopped making progress for 2 seconds while it kept running, "
                       "and was stopped. Its last lines:"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("ds_fill_buffer: EOF reached"), std::string::npos) << log;
    EXPECT_EQ(listFolder(setup.tmp.path()), std::vector<std::string>{});
    EXPECT_EQ(listFolder(dir.path()), std::vector<std::string>{"clip.mp4"});
    EXPECT_EQ(survivors(ruvix.seenChildren(), std::chrono::seconds(3)), std::vector<pid_t>{});
}

// Killed hard, ruvix cannot clean up, but its tools die with it.
TEST(HostileJobs, ToolsDieWithAKilledProcess)
{
    TempDir dir;
    const std::string clip = makeClip(dir.file("long.mkv"), 40);
    JobSetup setup("dpg_quality = doublepass\n", "[AUDIO]\naudio_codec = vorbis\n");
    TempDir logs;
    RunningRuvix ruvix({"--dpg", clip}, {setup.env(), RLIM_INFINITY}, logs);
    ASSERT_TRUE(ruvix.waitForChild("sox", std::chrono::seconds(60))) << ruvix.err();
    ASSERT_TRUE(ruvix.waitForChild("mencoder", std::chrono::seconds(60))) << ruvix.err();
    ::kill(ruvix.pid(), SIGKILL);
    EXPECT_EQ(ruvix.wait(std::chrono::seconds(30)), 128 + SIGKILL);
    EXPECT_GE(ruvix.seenChildren().size(), 2u);
    EXPECT_EQ(survivors(ruvix.seenChildren(), std::chrono::seconds(5)), std::vector<pid_t>{});
}

// ---------------------------------------------------------------- the pipe

// One of the two tools joined by the pipe gives up half-way: the decoder (a
// damaged file) or the encoder. The source fails with the words of the tool
// that failed, not with the other's account of a short stream or a broken
// pipe, and nothing is left behind.
TEST(HostileJobs, ToolOfThePipeThatFailsFailsTheSourceWithItsMessage)
{
    struct Case {
        const char* tool;
        const char* script;  // the stand-in's shell script
        const char* error;
        const char* words;
    };
    const Case cases[] = {
        {"ffmpeg",
         "#!/bin/sh\n"
         "case \"$*\" in\n"
         "*yuv4mpegpipe*) /usr/bin/ffmpeg \"$@\" 2>/dev/null | head -c 400000\n"
         "  echo 'Error while decoding stream #0:0: Invalid data found when processing input' >&2\n"
         "  exit 1;;\n"
         "*) exec /usr/bin/ffmpeg \"$@\";;\n"
         "esac\n",
         "ERROR: ERROR ON FFMPEG", "Invalid data found when processing input"},
        {"mencoder",
         "#!/bin/sh\n"
         "case \"$*\" in\n"
         "*y4m*) head -c 400000 >/dev/null; echo 'Could not open codec.'; exit 1;;\n"
         "*) exec /usr/bin/mencoder \"$@\";;\n"
         "esac\n",
         "ERROR: ERROR ON MENCODER", "Could not open codec."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tool);
        TempDir dir, bin;
        const std::string source = makeClip(dir.file("film.mkv"), 10);
        testenv::writeFile(bin.file(c.tool), c.script);
        fs::permissions(bin.file(c.tool), fs::perms::owner_all);
        JobSetup setup;
        std::vector<std::string> env = setup.env();
        env.push_back("PATH=" + bin.path() + ":" + std::getenv("PATH"));
        auto r = runRuvix({"--dpg", source}, env);
        EXPECT_EQ(r.status, 1) << r.err;
        const auto errors = linesWith(r.err, "ERROR: ");
        ASSERT_EQ(errors.size(), 1u) << r.err;
        EXPECT_EQ(errors[0], c.error) << r.err;
        EXPECT_NE(r.err.find(c.words), std::string::npos) << r.err;
        EXPECT_EQ(listFolder(dir.path()), std::vector<std::string>{"film.mkv"});
        EXPECT_EQ(listFolder(setup.tmp.path()), std::vector<std::string>{});
    }
}
