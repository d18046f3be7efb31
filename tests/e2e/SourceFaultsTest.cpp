// Sources that are not what their names say: relative names that look like
// a tool's protocol, a stream probe that cannot read the file, files without
// a picture, and a subtitle file far too large to be one. Each is read as the
// file it is, or refused with its cause on the first line.
#include "common/TestEnv.h"
#include "e2e/DpgCheck.h"
#include "e2e/RunningRuvix.h"
#include "encoder/SourceInfo.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>

#include <unistd.h>

namespace fs = std::filesystem;
using dpgcheck::listFolder;
using e2e::JobSetup;
using testenv::runRuvix;
using testenv::TempDir;

namespace {

// The log lines holding word, from the word on.
std::vector<std::string> linesWith(const std::string& text, const std::string& word)
{
    std::vector<std::string> found;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (std::size_t at = line.find(word); at != std::string::npos)
            found.push_back(line.substr(at));
    return found;
}

std::string makeClip(const std::string& path, const std::string& size = "320x240")
{
    testenv::ffmpeg({"-f", "lavfi", "-i", "testsrc2=s=" + size + ":r=25:d=1", "-f", "lavfi", "-i",
                     "sine=f=440:d=1", "-c:v", "mpeg4", "-c:a", "mp2", path});
    return path;
}

// The working folder changed for the life of the value.
class WorkingFolder {
public:
    explicit WorkingFolder(const std::string& folder) : previous_(fs::current_path()) { fs::current_path(folder); }
    ~WorkingFolder() { fs::current_path(previous_); }
    WorkingFolder(const WorkingFolder&) = delete;
    WorkingFolder& operator=(const WorkingFolder&) = delete;

private:
    fs::path previous_;
};

}  // namespace

// Names as a user types them in the folder of the files: every tool reads
// the file itself, not a protocol or another file.
TEST(SourceNames, RelativeNamesWithAColonAreReadAsTheFilesTheyName)
{
    TempDir dir;
    makeClip(dir.file("r.mp4"), "160x120");  // the file "concat:r.mp4|r.mp4" would be read as
    // A phone clip, stored sideways: only the stream probe knows its turn.
    const std::string stored = makeClip(dir.file("stored.mp4"));
    testenv::ffmpeg({"-i", stored, "-c", "copy", "-metadata:s:v:0", "rotate=90", dir.file("phone.mp4")});
    WorkingFolder folder(dir.path());
    for (const std::string name : {"r:1.mp4", "pipe:x.mp4", "concat:r.mp4|r.mp4", "subfile:x.mp4"}) {
        SCOPED_TRACE(name);
        fs::copy_file("phone.mp4", name);
        const Encoder::SourceInfo info = Encoder::probeSource(Source::parse(name));
        EXPECT_TRUE(info.streamsProbed);
        ASSERT_EQ(info.video.size(), 1u);
        EXPECT_EQ(info.video[0].width, 320);
        EXPECT_EQ(info.video[0].rotation, 90);
    }
}

// A stream probe that fails leaves a file the player reads encodable, with a
// warning that says what the encode does without.
TEST(SourceNames, AStreamProbeThatFailsIsAWarningNamingWhatIsLost)
{
    TempDir dir, bin;
    const std::string clip = makeClip(dir.file("clip.mkv"));
    testenv::writeFile(bin.file("ffprobe"), "#!/bin/sh\necho 'clip.mkv: Invalid data found when processing input' >&2\n"
                                            "exit 1\n");
    fs::permissions(bin.file("ffprobe"), fs::perms::owner_all);
    JobSetup setup;
    std::vector<std::string> env = setup.env();
    env.push_back("PATH=" + bin.path() + ":" + std::getenv("PATH"));
    auto r = runRuvix({"--dpg", clip}, env);
    EXPECT_EQ(r.status, 0) << r.err;
    const auto warnings = linesWith(r.err, "WARNING: ffprobe");
    ASSERT_EQ(warnings.size(), 1u) << r.err;
    EXPECT_EQ(warnings[0], "WARNING: ffprobe cannot read clip.mkv; it is encoded without its rotation, its time "
                           "stamps and its styled subtitles (clip.mkv: Invalid data found when processing input)");
    EXPECT_TRUE(fs::exists(dir.file("clip.dpg")));
}

// A file without a picture fails with its cause as the first line, before
// any encoder runs; no tool banner stands in for the cause.
TEST(SourceFaults, AFileWithoutPictureSaysWhyFirst)
{
    TempDir dir;
    testenv::ffmpeg({"-f", "lavfi", "-i", "sine=f=440:d=1", "-c:a", "libmp3lame", dir.file("song.mp3")});
    testenv::writeFile(dir.file("empty.mkv"), "");
    testenv::writeFile(dir.file("notes.mkv"), "Shopping list: bread, milk, eggs.\n");
    const struct {
        const char* name;
        std::string cause;
    } cases[] = {
        {"song.mp3", "song.mp3 has no picture: it holds only sound, and a DPG file needs a picture."},
        {"empty.mkv", "empty.mkv is empty: there is nothing to encode."},
        {"notes.mkv", "notes.mkv is not a media file that can be read, or it is damaged."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        JobSetup setup;
        auto r = runRuvix({"--dpg", dir.file(c.name)}, setup.env());
        EXPECT_EQ(r.status, 1) << r.err;
        const auto errors = linesWith(r.err, "ERROR");
        ASSERT_GE(errors.size(), 1u) << r.err;
        EXPECT_EQ(errors[0], "ERROR: " + c.cause) << r.err;
        EXPECT_EQ(r.err.find("ENCODE VIDEO"), std::string::npos) << "no encoder runs: " << r.err;
        EXPECT_EQ(listFolder(setup.tmp.path()), std::vector<std::string>{});
    }
    EXPECT_EQ(listFolder(dir.path()), (std::vector<std::string>{"empty.mkv", "notes.mkv", "song.mp3"}));
}

// A subtitle file of 100 MB is no subtitle file: refused by its name before
// the encoders start, whether chosen or found beside the video.
TEST(SourceFaults, AnOversizedSubtitleFileIsRefusedUpFrontByItsName)
{
    TempDir dir;
    const std::string clip = makeClip(dir.file("movie.mp4"));
    const std::string beside = dir.file("movie.srt"), chosen = dir.file("huge.srt");
    for (const std::string& file : {beside, chosen}) {
        testenv::writeFile(file, "1\n00:00:00,000 --> 00:00:01,000\nHello\n\n");
        fs::resize_file(file, 100u << 20);  // sparse: nothing is written
    }
    const struct {
        const char* what;
        std::string settings;
        std::string file;
    } cases[] = {
        {"beside the video", "[SUBTITLES]\nsubtitles_source = auto\n", beside},
        {"chosen in the settings", "[SUBTITLES]\nsubtitles_source = file\nsubtitles_file = " + chosen + "\n", chosen},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        JobSetup setup("", c.settings);
        auto r = runRuvix({"--dpg", clip}, setup.env());
        EXPECT_EQ(r.status, 1) << r.err;
        const auto errors = linesWith(r.err, "ERROR");
        ASSERT_GE(errors.size(), 1u) << r.err;
        EXPECT_EQ(errors[0], "ERROR: The subtitles file " + c.file +
                                 " is too large: 100 MB, where a subtitles file has at most 64 MB.");
        EXPECT_EQ(r.err.find("ENCODE VIDEO"), std::string::npos) << "no encoder runs: " << r.err;
    }
    EXPECT_FALSE(fs::exists(dir.file("movie.dpg")));
}
