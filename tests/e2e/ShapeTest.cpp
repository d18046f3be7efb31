// Pictures keep their shape and stand upright: a circle in the source stays
// a circle in the DPG (Keep Aspect on), whatever the source's pixel aspect,
// black bars, orientation or rotation.
#include "common/PlaybackCheck.h"
#include "common/TestEnv.h"
#include "e2e/RunningRuvix.h"

#include <gtest/gtest.h>

#include <ostream>

using playback::CircleClip;
using testenv::TempDir;

namespace {

struct ShapeCase {
    const char* name;
    const char* file;
    CircleClip clip;
};

void PrintTo(const ShapeCase& c, std::ostream* os)
{
    *os << c.name;
}

class Shape : public ::testing::TestWithParam<ShapeCase> {};

CircleClip stored(int width, int height, int sarNum = 1, int sarDen = 1, int letterbox = 0, int rotation = 0)
{
    CircleClip clip;
    clip.width = width;
    clip.height = height;
    clip.sarNum = sarNum;
    clip.sarDen = sarDen;
    clip.letterbox = letterbox;
    clip.rotation = rotation;
    return clip;
}

}  // namespace

TEST_P(Shape, CircleStaysRoundAndUpright)
{
    const ShapeCase& c = GetParam();
    TempDir dir;
    const std::string source = dir.file(c.file);
    playback::makeCircleClip(source, c.clip);
    e2e::JobSetup setup("", "[VIDEO]\nvideo_keepaspect = true\n");
    auto r = testenv::runRuvix({"--dpg", source}, setup.env());
    ASSERT_EQ(r.status, 0) << r.err;

    const playback::CircleShape shape = playback::measureCircle(source.substr(0, source.rfind('.')) + ".dpg");
    std::cout << c.name << ": circle " << shape.width << "x" << shape.height << ", ratio " << shape.ratio()
              << (shape.upright ? ", upright" : ", not upright") << "\n";
    EXPECT_GE(shape.ratio(), 0.97) << shape.width << "x" << shape.height;
    EXPECT_LE(shape.ratio(), 1.03) << shape.width << "x" << shape.height;
    EXPECT_TRUE(shape.upright);
}

INSTANTIATE_TEST_SUITE_P(
    Sources, Shape,
    ::testing::Values(ShapeCase{"Square4x3", "square.mkv", stored(320, 240)},
                      ShapeCase{"NtscWide", "ntsc.mkv", stored(720, 480, 32, 27)},
                      ShapeCase{"PalWide", "pal.mkv", stored(720, 576, 64, 45)},
                      ShapeCase{"NtscLetterboxed", "letterbox.mkv", stored(720, 480, 32, 27, 61)},
                      // Higher than 4:3: as high as the frame, black bars at the sides.
                      ShapeCase{"Portrait", "portrait.mkv", stored(108, 192)},
                      ShapeCase{"FiveByFour", "five-four.mkv", stored(160, 128)},
                      // Films wider than 16:9: lower than the frame's height, a multiple of 16,
                      // with black lines above and below.
                      ShapeCase{"Scope239", "scope.mkv", stored(478, 200)},
                      ShapeCase{"Flat185", "flat.mkv", stored(370, 200)},
                      // Phone video stored on its side with the turn in its container.
                      ShapeCase{"PhoneUpright", "upright.mp4", stored(108, 192, 1, 1, 0, 90)},
                      ShapeCase{"PhoneTurnedLeft", "left.mp4", stored(192, 108, 1, 1, 0, 270)},
                      ShapeCase{"PhoneUpsideDown", "down.mp4", stored(160, 120, 1, 1, 0, 180)}),
    [](const ::testing::TestParamInfo<ShapeCase>& info) { return std::string(info.param.name); });
