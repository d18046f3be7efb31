// Every quality succeeds at the default settings, also on a source whose
// picture is all grain: the second pass of "doublepass" cannot get such a
// picture down to the default bit rate, and takes the lowest one it can reach
// instead, with a warning, rather than fail.
#include "common/TestEnv.h"
#include "e2e/DpgCheck.h"
#include "e2e/RunningRuvix.h"

#include <gtest/gtest.h>

#include <filesystem>

using testenv::TempDir;

TEST(Grain, EveryQualitySucceedsAtTheDefaultBitRate)
{
    TempDir dir;
    const std::string source = dir.file("grain.mp4");
    testenv::ffmpeg({"-f", "lavfi", "-i", "nullsrc=s=160x120:r=24:d=3,geq=random(1)*255:128:128", "-f", "lavfi",
                     "-i", "sine=d=3", "-c:v", "libx264", "-crf", "12", "-preset", "ultrafast", "-c:a", "aac",
                     source});
    for (const char* quality : {"low", "normal", "high", "doublepass"}) {
        SCOPED_TRACE(quality);
        e2e::JobSetup setup(std::string("dpg_quality = ") + quality + "\n");
        auto r = testenv::runRuvix({"--dpg", source}, setup.env());
        ASSERT_EQ(r.status, 0) << r.err;
        dpgcheck::Expect expect;
        expect.seconds = 3;
        expect.channels = 1;
        dpgcheck::check(dir.file("grain.dpg"), expect);
        const bool raised = r.err.find("WARNING: grain.mp4 - The bit rate of 288 kbit/s is too low for two passes on "
                                       "this source; ") != std::string::npos;
        EXPECT_EQ(raised, std::string(quality) == "doublepass") << r.err;
        std::filesystem::remove(dir.file("grain.dpg"));
    }
}
