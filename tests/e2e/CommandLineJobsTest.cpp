// The three command-line jobs as a user runs them: which job wins, the order
// of the files, stopping at the first error, and the exit status.
#include "common/TestEnv.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <algorithm>
#include <filesystem>

#include <sys/stat.h>

namespace fs = std::filesystem;
using testenv::readBytes;
using testenv::runRuvix;
using testenv::TempDir;

namespace {

void putLE32(std::vector<std::uint8_t>& out, std::int32_t value)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<std::uint8_t>(static_cast<std::uint32_t>(value) >> (8 * i)));
}

// A DPG file put together byte by byte, independently of the program's own
// writer: header of the version, a grey thumbnail for version 4, and some
// stand-in stream bytes.
std::vector<std::uint8_t> handMadeDpg(int version)
{
    const std::int32_t headerLength = version == 0 ? 36 : version == 1 ? 40 : version < 4 ? 48 : 52;
    const std::int32_t audioStart = version == 4 ? 98356 : headerLength;
    const std::int32_t audioSize = 1000, videoSize = 2000, gopSize = version >= 2 ? 8 : 0;
    std::vector<std::uint8_t> out = {'D', 'P', 'G', static_cast<std::uint8_t>('0' + version)};
    putLE32(out, 30);                    // frames
    putLE32(out, 15 << 8);               // reserved byte, fps, reserved word
    putLE32(out, 32000);
    putLE32(out, 0);                     // mp2
    putLE32(out, audioStart);
    putLE32(out, audioSize);
    putLE32(out, audioStart + audioSize);
    putLE32(out, videoSize);
    if (version >= 2) {
        putLE32(out, audioStart + audioSize + videoSize);
        putLE32(out, gopSize);
    }
    if (version >= 1)
        putLE32(out, 3);
    if (version == 4)
        out.insert(out.end(), {'T', 'H', 'M', '0'});
    if (version == 4)
        for (int i = 0; i < 256 * 192; ++i)
            out.insert(out.end(), {0x10, 0xC2});  // a mid grey
    for (int i = 0; i < audioSize + videoSize + gopSize; ++i)
        out.push_back(static_cast<std::uint8_t>(i * 7));
    return out;
}

// True when the two files differ only inside bytes 52 to 98355.
bool onlyThumbnailChanged(const std::vector<std::uint8_t>& before, const std::vector<std::uint8_t>& after)
{
    if (before.size() != after.size())
        return false;
    bool changed = false;
    for (std::size_t i = 0; i < before.size(); ++i) {
        if (before[i] == after[i])
            continue;
        if (i < 52 || i > 98355)
            return false;
        changed = true;
    }
    return changed;
}

std::string makePicture(const TempDir& dir, const std::string& name)
{
    std::string path = dir.file(name);
    testenv::ffmpeg({"-f", "lavfi", "-i", "testsrc2=s=320x240", "-frames:v", "1", path});
    return path;
}

std::string makeClip(const TempDir& dir, const std::string& name)
{
    std::string path = dir.file(name);
    testenv::ffmpeg({"-f", "lavfi", "-i", "testsrc2=s=320x240:r=25:d=2", "-f", "lavfi", "-i",
                     "sine=f=440:d=2", "-c:v", "libx264", "-preset", "ultrafast", "-c:a", "aac", path});
    return path;
}

}  // namespace

TEST(CommandLineJobs, ThumbnailGoesIntoEveryHandMadeVersionFourFile)
{
    TempDir dir;
    // A picture whose path holds "=": everything after the first "=" is the path.
    fs::create_directories(dir.file("a=b"));
    std::string picture = makePicture(dir, "a=b/pic.png");
    const auto original = handMadeDpg(4);
    testenv::writeBytes(dir.file("one.dpg"), original);
    testenv::writeBytes(dir.file("two.dpg"), original);

    // --dpg beside it does not encode: the thumbnail job goes first and alone.
    auto r = runRuvix({"--dpg", "--thumbnail=" + picture, dir.file("one.dpg"), dir.file("two.dpg")});
    EXPECT_EQ(r.status, 0) << r.err;
    auto one = readBytes(dir.file("one.dpg"));
    EXPECT_TRUE(onlyThumbnailChanged(original, one));
    EXPECT_EQ(one, readBytes(dir.file("two.dpg")));
    EXPECT_FALSE(fs::exists(dir.file("one~1.dpg")));
    EXPECT_LT(r.err.find(dir.file("one.dpg")), r.err.find(dir.file("two.dpg"))) << "files in the order given";
}

TEST(CommandLineJobs, ThumbnailRefusesOlderVersionsAndStopsThere)
{
    TempDir dir;
    std::string picture = makePicture(dir, "pic.png");
    testenv::writeFile(dir.file("text.dpg"), "not a movie at all\n");
    struct Case {
        std::string file;
        std::vector<std::uint8_t> bytes;
        std::string message;
    };
    std::vector<Case> cases;
    for (int version = 0; version <= 3; ++version)
        cases.push_back({dir.file("v" + std::to_string(version) + ".dpg"), handMadeDpg(version),
                         dir.file("v" + std::to_string(version) + ".dpg") + " is a DPG version " +
                             std::to_string(version) + " file, but version 4 or better is required"});
    cases.push_back({dir.file("text.dpg"), readBytes(dir.file("text.dpg")),
                     dir.file("text.dpg") + " is not a valid DPG file"});
    const auto v4 = handMadeDpg(4);
    for (const Case& c : cases) {
        testenv::writeBytes(c.file, c.bytes);
        testenv::writeBytes(dir.file("after.dpg"), v4);
        auto r = runRuvix({"--thumbnail=" + picture, c.file, dir.file("after.dpg")});
        EXPECT_EQ(r.status, 1) << c.file;
        EXPECT_NE(r.err.find("ERROR: " + c.message), std::string::npos) << r.err;
        EXPECT_EQ(readBytes(c.file), c.bytes) << "a refused file stays as it was";
        EXPECT_EQ(readBytes(dir.file("after.dpg")), v4) << "the files after the error are not touched";
    }
}

TEST(CommandLineJobs, DpgAndAviJobsOnRealClips)
{
    TempDir dir;
    std::string first = makeClip(dir, "first clip.mp4");
    std::string second = makeClip(dir, "second.mkv");

    // Two files, two batches, one DPG file each.
    auto dpg = runRuvix({"--dpg", first, second});
    ASSERT_EQ(dpg.status, 0) << dpg.err;
    ASSERT_TRUE(fs::exists(dir.file("first clip.dpg")));
    ASSERT_TRUE(fs::exists(dir.file("second.dpg")));
    EXPECT_EQ(readBytes(dir.file("first clip.dpg")).at(3), '4');

    // --avi and --dpg together with DPG files: converted, not encoded again, in order.
    auto avi = runRuvix({"--dpg", "--avi", dir.file("second.dpg"), dir.file("first clip.dpg")});
    ASSERT_EQ(avi.status, 0) << avi.err;
    EXPECT_TRUE(fs::exists(dir.file("second.avi")));
    EXPECT_TRUE(fs::exists(dir.file("first clip.avi")));
    EXPECT_FALSE(fs::exists(dir.file("second~1.dpg")));
    EXPECT_LT(avi.err.find(dir.file("second.dpg")), avi.err.find(dir.file("first clip.dpg")));
    auto probe = testenv::run({"ffprobe", "-v", "error", "-show_entries", "stream=codec_name", "-of", "csv=p=0",
                               dir.file("second.avi")});
    EXPECT_NE(probe.out.find("mpeg1video"), std::string::npos) << probe.out;
    EXPECT_NE(probe.out.find("mp2"), std::string::npos) << probe.out;

    // A source that fails does not stop the others: each failed one has its
    // ERROR line, the others are encoded, and the status says that one failed.
    auto failed = runRuvix({"--dpg", dir.file("missing.mp4"), second, dir.file("gone.mkv")});
    EXPECT_EQ(failed.status, 1);
    std::vector<std::string> errors;
    for (const std::string& line : testenv::lines(failed.err))
        if (line.find("ERROR") != std::string::npos)
            errors.push_back(line);
    ASSERT_EQ(errors.size(), 2u) << failed.err;
    EXPECT_NE(errors[0].find("missing.mp4"), std::string::npos) << errors[0];
    EXPECT_NE(errors[1].find("gone.mkv"), std::string::npos) << errors[1];
    EXPECT_TRUE(fs::exists(dir.file("second~1.dpg")));
    EXPECT_FALSE(fs::exists(dir.file("missing.dpg")));
    EXPECT_FALSE(fs::exists(dir.file("gone.dpg")));
}

// A thumbnail goes only into a file whose whole header reads back as a
// version-4 DPG file's: not into a text that starts with "DPG4", nor into a
// file without the thumbnail tag or with blocks beyond its end.
TEST(CommandLineJobs, ThumbnailGoesOnlyIntoFilesThatReadBackAsDpg)
{
    TempDir dir;
    const std::string picture = makePicture(dir, "pic.png");
    std::vector<std::uint8_t> text(100000, 'x');
    std::copy_n("DPG4 notes", 10, text.begin());
    std::vector<std::uint8_t> untagged = handMadeDpg(4);
    std::copy_n("THM1", 4, untagged.begin() + 48);
    std::vector<std::uint8_t> beyond = handMadeDpg(4);
    beyond[32 + 3] = 0x10;  // the video block's size runs far past the end
    for (const auto& [name, bytes] : std::vector<std::pair<std::string, std::vector<std::uint8_t>>>{
             {"notes.dpg", text}, {"untagged.dpg", untagged}, {"beyond.dpg", beyond}}) {
        SCOPED_TRACE(name);
        testenv::writeBytes(dir.file(name), bytes);
        auto r = runRuvix({"--thumbnail=" + picture, dir.file(name)});
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_NE(r.err.find("ERROR: " + dir.file(name) + " is not a valid DPG file"), std::string::npos) << r.err;
        EXPECT_EQ(readBytes(dir.file(name)), bytes);
    }
}

// Only raster pictures become thumbnails: a drawing that names another file
// (a named pipe here, which would block for ever) is refused at once, and so
// is a JPEG picture cut short; the DPG file stays as it was.
TEST(CommandLineJobs, ThumbnailsAreMadeFromWholeRasterPicturesOnly)
{
    TempDir dir;
    ASSERT_EQ(::mkfifo(dir.file("pipe").c_str(), 0600), 0);
    testenv::writeFile(dir.file("drawing.svg"),
                       "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
                       "width=\"64\" height=\"48\"><image xlink:href=\"" +
                           dir.file("pipe") + "\" width=\"64\" height=\"48\"/></svg>\n");
    testenv::ffmpeg({"-f", "lavfi", "-i", "testsrc2=s=640x480", "-frames:v", "1", dir.file("whole.jpg")});
    const auto jpeg = readBytes(dir.file("whole.jpg"));
    testenv::writeBytes(dir.file("cut.jpg"), std::vector<std::uint8_t>(jpeg.begin(), jpeg.begin() + jpeg.size() / 2));
    const auto dpg = handMadeDpg(4);
    testenv::writeBytes(dir.file("movie.dpg"), dpg);
    const std::vector<std::pair<std::string, std::string>> cases = {
        {dir.file("drawing.svg"), " is not a picture in one of the formats PNG, JPEG, GIF, BMP, TIFF, PNM or WebP"},
        {dir.file("cut.jpg"), " is a JPEG picture that is cut short"},
    };
    for (const auto& [picture, problem] : cases) {
        SCOPED_TRACE(picture);
        auto r = testenv::run({"timeout", "30", RUVIX_BINARY, "--thumbnail=" + picture, dir.file("movie.dpg")},
                              {"HOME=" + testenv::home(), "DISPLAY="});
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_NE(r.err.find("ERROR: " + picture + problem), std::string::npos) << r.err;
        EXPECT_EQ(readBytes(dir.file("movie.dpg")), dpg);
    }
    // The whole JPEG picture is taken.
    auto r = runRuvix({"--thumbnail=" + dir.file("whole.jpg"), dir.file("movie.dpg")});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(onlyThumbnailChanged(dpg, readBytes(dir.file("movie.dpg"))));
}

// Relative names that look like addresses are files: "file:..." is a folder
// named "file:" here, not the protocol that would read another file, and
// "dvd:/1" is the file "1" in the folder "dvd:".
TEST(CommandLineJobs, RelativeNamesThatLookLikeAddressesAreTheFilesThemselves)
{
    TempDir dir;
    // The decoy lies where "file:" would lead; the real source is 3 seconds long.
    testenv::ffmpeg({"-f", "lavfi", "-i", "testsrc2=s=160x120:r=15:d=1", "-f", "lavfi", "-i", "sine=d=1",
                     "-c:v", "mpeg4", "-c:a", "mp2", dir.file("decoy.avi")});
    const std::string named = "file:" + dir.path() + "/decoy.avi";
    fs::create_directories(fs::path(dir.file(named)).parent_path());
    testenv::ffmpeg({"-f", "lavfi", "-i", "testsrc2=s=160x120:r=15:d=3", "-f", "lavfi", "-i", "sine=d=3",
                     "-c:v", "mpeg4", "-c:a", "mp2", dir.file(named)});
    fs::create_directories(dir.file("dvd:"));
    fs::copy_file(dir.file("decoy.avi"), dir.file("dvd:/1"));

    testenv::RunResult r = runRuvix({"--dpg", named, "dvd:/1"}, {}, dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string made = fs::path(dir.file(named)).replace_extension(".dpg").string();
    ASSERT_TRUE(fs::exists(made)) << r.err;
    EXPECT_FALSE(fs::exists(dir.file("decoy.dpg")));
    EXPECT_TRUE(fs::exists(dir.file("dvd:/1.dpg")));
    // 3 seconds at 15 frames per second, not the decoy's 1 second.
    const auto header = readBytes(made);
    const std::uint32_t frames = header[4] | header[5] << 8 | header[6] << 16 | static_cast<std::uint32_t>(header[7]) << 24;
    EXPECT_GE(frames, 40u);
}
