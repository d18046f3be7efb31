// Output names of the batch: the base name by kind of source, the first free
// ~N name, and the hidden file that becomes the output only when complete.
#include "common/TestEnv.h"
#include "encoder/Encoder.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace fs = std::filesystem;

namespace {

struct NameCase {
    const char* source;
    const char* expected;
};

class OutputBaseName : public ::testing::TestWithParam<NameCase> {};

TEST_P(OutputBaseName, FollowsTheKindOfSource)
{
    EXPECT_EQ(Encoder::outputBaseName(Source::parse(GetParam().source)), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Sources, OutputBaseName,
    ::testing::Values(NameCase{"/data/movie.avi", "movie.dpg"},
                      NameCase{"/data/my.holiday.mkv", "my.holiday.dpg"},
                      NameCase{"/data/movie", "movie.dpg"},
                      NameCase{"dvd://1 -chapter 2-5 -dvd-device /dev/dvd", "dvd_1_2-5_devdvd.dpg"},
                      NameCase{"dvd://3 -dvd-device /dev/dvd", "dvd_3_devdvd.dpg"},
                      NameCase{"vcd://2 -cdrom-device /dev/cdrom", "vcd_2_devcdrom.dpg"},
                      NameCase{"dvd://1 -dvd-device D:", "dvd_1_D.dpg"},
                      NameCase{"vcd://1 -cdrom-device D:", "vcd_1_D.dpg"}));

// Words of a disc source come from the user (or a list file); none of them may
// lead the output out of its folder. A title or chapter range that is no
// number is refused where the source enters; a device can be any path.
TEST(OutputBaseNameHostile, NeverLeavesTheOutputFolder)
{
    for (const char* source : {"dvd://../../etc/passwd -dvd-device /dev/dvd",
                               "dvd://1 -chapter ../../../x -dvd-device /dev/dvd",
                               "dvd://..\\..\\x -dvd-device ..\\..",
                               "vcd://.."})
        EXPECT_THROW((void)Source::parse(source), RuvixError) << source;
    for (const char* source : {"vcd://1 -cdrom-device ../../..",
                               "dvd://1 -chapter 1-2 -dvd-device ..\\..",
                               "dvd://1 -dvd-device /"}) {
        SCOPED_TRACE(source);
        std::string name = Encoder::outputBaseName(Source::parse(source));
        EXPECT_EQ(name.find('/'), std::string::npos) << name;
        EXPECT_EQ(name.find('\\'), std::string::npos) << name;
        EXPECT_NE(name, "..");
        fs::path joined = (fs::path("/out") / name).lexically_normal();
        EXPECT_EQ(joined.parent_path(), fs::path("/out"));
        EXPECT_TRUE(name.ends_with(".dpg"));
    }
}

TEST(FreeName, CountsUpPastTakenNames)
{
    testenv::TempDir dir;
    std::string wanted = dir.file("movie.dpg");
    EXPECT_EQ(Encoder::freeName(wanted), wanted);
    testenv::writeFile(wanted, "x");
    EXPECT_EQ(Encoder::freeName(wanted), dir.file("movie~1.dpg"));
    testenv::writeFile(dir.file("movie~1.dpg"), "x");
    EXPECT_EQ(Encoder::freeName(wanted), dir.file("movie~2.dpg"));
    // A folder or a dangling link takes a name as well.
    fs::create_directory(dir.file("movie~2.dpg"));
    fs::create_symlink(dir.file("nowhere"), dir.file("movie~3.dpg"));
    EXPECT_EQ(Encoder::freeName(wanted), dir.file("movie~4.dpg"));
    // The same rule for AVI names.
    EXPECT_EQ(Encoder::freeName(dir.file("clip.avi")), dir.file("clip.avi"));
}

TEST(PendingOutput, PublishesUnderAFreeNameWithoutReplacing)
{
    testenv::TempDir dir;
    testenv::writeFile(dir.file("movie.dpg"), "old");
    std::string published;
    {
        Encoder::PendingOutput out(dir.path(), ".ruvix-");
        EXPECT_EQ(fs::path(out.path()).parent_path(), fs::path(dir.path()));
        EXPECT_TRUE(fs::path(out.path()).filename().string().starts_with(".ruvix-"));
        testenv::writeFile(out.path(), "new");
        published = out.publish(dir.file("movie.dpg"));
    }
    EXPECT_EQ(published, dir.file("movie~1.dpg"));
    EXPECT_EQ(testenv::readFile(dir.file("movie.dpg")), "old");
    EXPECT_EQ(testenv::readFile(published), "new");
    // The published file has the user's usual rights, not the private ones of a temporary file.
    EXPECT_NE(fs::status(published).permissions() & fs::perms::others_read, fs::perms::none);
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir.path()))
        names.push_back(entry.path().filename().string());
    EXPECT_EQ(names.size(), 2u);
}

TEST(PendingOutput, LeavesNothingWhenNotPublished)
{
    testenv::TempDir dir;
    {
        Encoder::PendingOutput out(dir.path(), ".ruvix-");
        testenv::writeFile(out.path(), "partial");
    }
    EXPECT_TRUE(fs::is_empty(dir.path()));
}

TEST(PendingOutput, FolderThatCannotHoldFilesNamesTheFolder)
{
    testenv::TempDir dir;
    testenv::writeFile(dir.file("plain"), "x");
    std::string folder = dir.file("plain") + "/out";
    try {
        Encoder::PendingOutput out(folder, ".ruvix-");
        FAIL() << "created a file below a regular file";
    } catch (const std::system_error& e) {
        EXPECT_NE(std::string(e.what()).find(folder), std::string::npos) << e.what();
    }
}

}  // namespace
