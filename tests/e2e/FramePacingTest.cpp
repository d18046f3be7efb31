// Which source frames end up in the DPG video when the frame rate is lowered:
// a 30 fps clip at 15 fps must keep every second frame, whatever the codec,
// including H.264 with B-frames, whose decoding order differs from the order
// in which the frames are shown.
#include "common/TestEnv.h"
#include "e2e/RunningRuvix.h"
#include "e2e/DpgCheck.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <ostream>
#include <sstream>

using testenv::TempDir;

namespace {

constexpr int kSourceFps = 30;
constexpr int kSeconds = 3;
constexpr int kBits = 8;  // enough for kSourceFps * kSeconds frames

struct PacingCase {
    const char* name;
    const char* file;
    std::vector<std::string> codec;  // ffmpeg options of the video stream
};

// A clip whose lower third shows the frame number as kBits black or white
// bars, lowest bit on the left, above a moving test picture.
std::string makeNumberedClip(const TempDir& dir, const PacingCase& c, int fps = kSourceFps)
{
    const std::string rate = std::to_string(fps), seconds = std::to_string(kSeconds);
    const std::string barWidth = std::to_string(320 / kBits);
    std::vector<std::string> args = {
        "-f", "lavfi", "-i", "testsrc2=s=320x160:r=" + rate + ":d=" + seconds,
        "-f", "lavfi", "-i",
        "nullsrc=s=320x80:r=" + rate + ":d=" + seconds + ",format=gray,geq=lum='255*mod(floor(N/pow(2,floor(X/" +
            barWidth + "))),2)'",
        "-f", "lavfi", "-i", "sine=f=440:d=" + seconds,
        "-filter_complex", "[0][1]vstack,format=yuv420p[v]", "-map", "[v]", "-map", "2", "-ac", "2"};
    args.insert(args.end(), c.codec.begin(), c.codec.end());
    args.push_back(dir.file(c.file));
    testenv::ffmpeg(args);
    return dir.file(c.file);
}

// The source frame number shown by each picture of an MPEG-1 stream.
std::vector<int> frameNumbers(const TempDir& dir, const std::string& stream, int width, int height)
{
    const std::string gray = dir.file("pictures.gray");
    // Every coded picture once: a raw MPEG-1 stream at a rate outside the
    // standard's list gets uneven time stamps, from which ffmpeg would make
    // copies of its own.
    testenv::ffmpeg({"-i", stream, "-fps_mode", "passthrough", "-f", "rawvideo", "-pix_fmt", "gray", gray});
    const std::vector<std::uint8_t> pixels = testenv::readBytes(gray);
    const std::size_t pictureSize = static_cast<std::size_t>(width) * height;
    std::vector<int> numbers;
    for (std::size_t at = 0; at + pictureSize <= pixels.size(); at += pictureSize) {
        int number = 0;
        for (int bit = 0; bit < kBits; ++bit) {
            // The middle half of each bar, away from the edges the scaling blurs.
            const int x0 = width * (4 * bit + 1) / (4 * kBits), x1 = width * (4 * bit + 3) / (4 * kBits);
            const int y0 = height * 3 / 4, y1 = height * 23 / 24;
            long sum = 0, count = 0;
            for (int y = y0; y < y1; ++y)
                for (int x = x0; x < x1; ++x, ++count)
                    sum += pixels[at + static_cast<std::size_t>(y) * width + x];
            if (sum > 128 * count)
                number |= 1 << bit;
        }
        numbers.push_back(number);
    }
    return numbers;
}

std::string histogram(const std::vector<int>& numbers)
{
    std::map<int, int> steps;
    for (std::size_t i = 1; i < numbers.size(); ++i)
        ++steps[numbers[i] - numbers[i - 1]];
    std::ostringstream out;
    for (const auto& [step, count] : steps)
        out << " step " << step << ": " << count;
    return out.str();
}

void PrintTo(const PacingCase& c, std::ostream* os)
{
    *os << c.file;
}

class FramePacing : public ::testing::TestWithParam<PacingCase> {};

}  // namespace

TEST_P(FramePacing, HalfTheFrameRateKeepsEverySecondFrame)
{
    const PacingCase& c = GetParam();
    TempDir dir;
    const std::string source = makeNumberedClip(dir, c);

    auto r = testenv::runRuvix({"--dpg", source});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string dpg = dir.file(std::string(c.file).substr(0, std::string(c.file).rfind('.')) + ".dpg");
    dpgcheck::Expect expect;
    expect.seconds = kSeconds;
    expect.fps = kSourceFps / 2;
    expect.height = 192;
    const dpgcheck::Header h = dpgcheck::check(dpg, expect);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());

    const std::vector<std::uint8_t> bytes = testenv::readBytes(dpg);
    const std::string stream = dir.file("video.m1v");
    testenv::writeBytes(stream, std::vector<std::uint8_t>(bytes.begin() + h.videoStart,
                                                          bytes.begin() + h.videoStart + h.videoSize));
    const std::vector<int> numbers = frameNumbers(dir, stream, 256, 192);
    ASSERT_GE(numbers.size(), static_cast<std::size_t>(kSeconds * kSourceFps / 2 - 2));

    // Picture k shows source frame 2k, from the first picture on: no
    // neighbours taken at the start, so nothing after them runs late.
    std::ostringstream all;
    for (int n : numbers)
        all << ' ' << n;
    int uneven = 0;
    for (std::size_t i = 1; i < numbers.size(); ++i)
        uneven += numbers[i] - numbers[i - 1] != 2;
    EXPECT_EQ(numbers.front(), 0) << "source frames:" << all.str();
    EXPECT_EQ(uneven, 0) << "steps:" << histogram(numbers) << "\nsource frames:" << all.str();
    EXPECT_GE(numbers.back(), kSeconds * kSourceFps - 4) << "the pictures reach the end of the clip";
}

INSTANTIATE_TEST_SUITE_P(
    Sources, FramePacing,
    ::testing::Values(
        // The case that used to judder: frames 1, 2 or 3 apart.
        PacingCase{"H264BFramesMkv", "bframes.mkv", {"-c:v", "libx264", "-bf", "3", "-c:a", "mp2"}},
        PacingCase{"H264BFramesMp4", "bframes.mp4", {"-c:v", "libx264", "-bf", "3", "-c:a", "aac"}},
        // Always even; must stay so.
        PacingCase{"Mpeg4Avi", "mpeg4.avi", {"-c:v", "mpeg4", "-q:v", "3", "-c:a", "mp2"}}),
    [](const ::testing::TestParamInfo<PacingCase>& info) { return std::string(info.param.name); });

// Discs (and files the stream probe cannot read) are decoded by mencoder
// itself. From a source slower than the DPG's rate it must copy pictures, and
// the copies must reach the stream: 3 s of 10 fps at 15 fps are 45 pictures,
// each source frame shown once or twice, in order.
TEST(FramePacing, MencoderRepeatsThePicturesOfASlowSource)
{
    TempDir dir, bin;
    const std::string source =
        makeNumberedClip(dir, PacingCase{"H264", "slow.mkv", {"-c:v", "libx264", "-bf", "3", "-c:a", "mp2"}}, 10);
    // No stream probe: mencoder's own decoder.
    testenv::writeFile(bin.file("ffprobe"), "#!/bin/sh\nexit 1\n");
    std::filesystem::permissions(bin.file("ffprobe"), std::filesystem::perms::owner_all);
    e2e::JobSetup setup;
    std::vector<std::string> env = setup.env();
    env.push_back("PATH=" + bin.path() + ":" + std::getenv("PATH"));
    auto r = testenv::runRuvix({"--dpg", source}, env);
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_NE(r.err.find(" " + source + " -v -ofps 15 "), std::string::npos) << "not mencoder's own decoder\n" << r.err;

    dpgcheck::Expect expect;
    expect.seconds = kSeconds;
    expect.fps = 15;
    const dpgcheck::Header h = dpgcheck::check(dir.file("slow.dpg"), expect);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    const std::vector<std::uint8_t> bytes = testenv::readBytes(dir.file("slow.dpg"));
    const std::string stream = dir.file("video.m1v");
    testenv::writeBytes(stream, std::vector<std::uint8_t>(bytes.begin() + h.videoStart,
                                                          bytes.begin() + h.videoStart + h.videoSize));
    const std::vector<int> numbers = frameNumbers(dir, stream, 256, 192);
    std::ostringstream all;
    for (int n : numbers)
        all << ' ' << n;
    EXPECT_NEAR(static_cast<double>(numbers.size()), kSeconds * 15, 1) << "source frames:" << all.str();
    for (std::size_t i = 1; i < numbers.size(); ++i)
        EXPECT_TRUE(numbers[i] - numbers[i - 1] == 0 || numbers[i] - numbers[i - 1] == 1)
            << "steps:" << histogram(numbers) << "\nsource frames:" << all.str();
}
