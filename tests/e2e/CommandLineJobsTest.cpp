// The three command-line jobs as a user runs them: which job wins, the order
// of the files, stopping at the first error, and the exit status.
#include "common/TestEnv.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>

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

    // The first file fails: the second is not encoded and the status says so.
    auto failed = runRuvix({"--dpg", dir.file("missing.mp4"), second});
    EXPECT_EQ(failed.status, 1);
    EXPECT_NE(failed.err.find("ERROR: "), std::string::npos);
    EXPECT_FALSE(fs::exists(dir.file("second~1.dpg")));
    EXPECT_FALSE(fs::exists(dir.file("missing.dpg")));
}
