// The temporary files of one encode: a private folder with every named file,
// gone with the object however the encode ends.
#include "common/TestEnv.h"
#include "encoder/WorkFiles.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <stdexcept>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

// Gives the file type and permission bits in one value, so a single comparison with, say, S_IFDIR
// | 0700 checks both. lstat does not follow a symbolic link, so a link in place of a file would
// show as S_IFLNK. A failed lstat gives 0, which equals none of the modes expected below.
mode_t modeOf(const std::string& path)
{
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0)
        return 0;
    return st.st_mode;
}

// Leaves out folder() and anything made by newFile or newFolder; a test that needs those compares
// them itself.
std::vector<std::string> named(const WorkFiles& work)
{
    return {work.sound(), work.video(),   work.header(), work.gop(),   work.statistics(),
            work.thumbnail(), work.pipe(), work.shots(),  work.passes()};
}

}  // namespace

TEST(WorkFiles, MakesAPrivateFolderWithEveryFileAndRemovesItAll)
{
    testenv::TempDir tmp;
    // The count is shared by all objects in the process, so the checks are relative to this
    // starting value rather than to zero.
    const int before = WorkFiles::live();
    // Lives outside the block so that the path can still be checked once the object is gone.
    std::string folder;
    {
        WorkFiles work(tmp.path());
        folder = work.folder();
        EXPECT_EQ(WorkFiles::live(), before + 1);
        EXPECT_EQ(fs::path(folder).parent_path(), fs::path(tmp.path()));
        EXPECT_TRUE(fs::path(folder).filename().string().starts_with("ruvix_"));
        EXPECT_EQ(modeOf(folder), S_IFDIR | 0700);
        for (const std::string& file : {work.sound(), work.video(), work.header(), work.gop(), work.statistics(),
                                        work.thumbnail()}) {
            EXPECT_EQ(fs::path(file).parent_path(), fs::path(folder));
            EXPECT_EQ(modeOf(file), S_IFREG | 0600) << file;
            EXPECT_EQ(fs::file_size(file), 0u);
        }
        // Checked by mode alone: opening a FIFO for reading with no writer would block the test.
        EXPECT_EQ(modeOf(work.pipe()), S_IFIFO | 0600);
        EXPECT_EQ(modeOf(work.shots()), S_IFDIR | 0700);
        EXPECT_EQ(modeOf(work.passes()), S_IFDIR | 0700);
        // What the tools leave inside goes too.
        testenv::writeFile(work.shots() + "/00000001.jpg", "frame");
        // A file inside a subfolder makes the removal prove itself recursive, since a plain rmdir
        // fails on a folder that is not empty.
        fs::create_directory(work.passes() + "/sub");
        testenv::writeFile(work.passes() + "/sub/divx2pass.log", "log");
        const std::string extra = work.newFile("disc_");
        EXPECT_EQ(modeOf(extra), S_IFREG | 0600);
        EXPECT_EQ(modeOf(work.newFolder("subtitles_")), S_IFDIR | 0700);
    }
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_TRUE(fs::is_empty(tmp.path()));
    EXPECT_EQ(WorkFiles::live(), before);
}

TEST(WorkFiles, AreRemovedWhenTheEncodeFails)
{
    testenv::TempDir tmp;
    const int before = WorkFiles::live();
    try {
        WorkFiles work(tmp.path());
        testenv::writeFile(work.video(), "half a stream");
        // Unwinding to the handler destroys work first, so the checks after it see the state its
        // destructor left.
        throw std::runtime_error("the encoder failed");
    } catch (const std::runtime_error&) {
    }
    EXPECT_TRUE(fs::is_empty(tmp.path()));
    EXPECT_EQ(WorkFiles::live(), before);
    // A temporary folder that is not there: an error naming it, nothing left counted.
    const std::string missing = tmp.file("missing");
    try {
        // A constructor that throws gets no destructor call, so a count raised before the failure
        // has to be taken back during construction, or live() would stay at before + 1.
        WorkFiles work(missing);
        FAIL() << "made in a missing folder";
    } catch (const std::system_error& e) {
        EXPECT_NE(std::string(e.what()).find(missing), std::string::npos) << e.what();
    }
    EXPECT_EQ(WorkFiles::live(), before);
}

// The exit after a signal waits while any WorkFiles lives: each one counts
// from its making to its end, also when several live at once.
TEST(WorkFiles, TwoAtOnceShareNoFileAndBothCountAsLive)
{
    testenv::TempDir tmp;
    const int before = WorkFiles::live();
    {
        WorkFiles first(tmp.path());
        {
            WorkFiles second(tmp.path());
            EXPECT_EQ(WorkFiles::live(), before + 2);
            EXPECT_NE(first.folder(), second.folder());
            std::set<std::string> all;
            // insert gives false for a name already in the set, so a repeat within one object
            // fails as well as one shared by both: 2 × 9 names must give 18 entries.
            for (const WorkFiles* work : {&first, &second})
                for (const std::string& name : named(*work))
                    EXPECT_TRUE(all.insert(name).second) << name;
            EXPECT_NE(first.newFile("disc_"), second.newFile("disc_"));
            // Different names could still lead to the same file; writing through one and finding
            // the other empty rules that out.
            testenv::writeFile(second.video(), "second");
            EXPECT_EQ(fs::file_size(first.video()), 0u);
        }
        EXPECT_EQ(WorkFiles::live(), before + 1);
        EXPECT_TRUE(fs::exists(first.video()));
        // The iterator does not descend, so the 1 is the folder of first, with that of second
        // already removed.
        EXPECT_EQ(std::distance(fs::directory_iterator(tmp.path()), fs::directory_iterator()), 1);
    }
    EXPECT_EQ(WorkFiles::live(), before);
    EXPECT_TRUE(fs::is_empty(tmp.path()));
}
