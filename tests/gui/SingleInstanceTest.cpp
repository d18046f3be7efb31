// A second start of the program while a window runs: its sources join that
// window's list as dropped files do, and it ends at once with status 0. The
// command line's jobs never go there. The window here is this test's; the
// second start is the real program, a process of its own.
#include "gui/WindowFixture.h"

#include "core/ChildProcess.h"
#include "gui/FilesList.h"
#include "gui/SingleInstance.h"

#include <wx/utils.h>

#include <sys/stat.h>

namespace {

// The child's exit status; the window answers meanwhile (the child waits for it).
int statusAnswering(ChildProcess& child)
{
    for (int i = 0; i < 3000; ++i) {
        if (const std::optional<int> status = child.tryWait())
            return *status;
        guitest::pump();
        wxMilliSleep(10);
    }
    child.terminate();
    ADD_FAILURE() << "the second start did not end";
    return child.wait();
}

mode_t modeOf(const std::string& path)
{
    struct stat status {};
    EXPECT_EQ(lstat(path.c_str(), &status), 0) << path;
    return status.st_mode;
}

}  // namespace

TEST_F(WindowTest, ASecondStartHandsItsFilesToTheRunningWindow)
{
    SingleInstance instance;
    ASSERT_FALSE(instance.anotherRuns());
    ASSERT_TRUE(instance.listen());
    // Only the user can reach the window's socket.
    EXPECT_EQ(modeOf(SingleInstance::folder()) & 077, 0u);
    EXPECT_EQ(modeOf(SingleInstance::folder() + "/window.socket") & 077, 0u);

    testenv::writeFile(dir_.file("a.mp4"), "x");
    testenv::writeFile(dir_.file("b.mkv"), "x");
    files().addFilesFromList({dir_.file("b.mkv")});
    // Paths relative to the second start's folder, one of them listed already.
    ChildProcess second({RUVIX_BINARY, "a.mp4", "b.mkv"}, dir_.path());
    EXPECT_EQ(statusAnswering(second), 0) << second.readAll();
    for (int i = 0; i < 100 && files().list()->count() < 2; ++i)
        guitest::pump();
    ASSERT_EQ(files().list()->count(), 2);
    EXPECT_EQ(files().list()->source(0).text(), dir_.file("b.mkv"));
    EXPECT_EQ(files().list()->source(1).text(), dir_.file("a.mp4"));
    EXPECT_EQ(wxGetTopLevelParent(wxWindow::FindFocus()), frame_);

    // A job runs on its own and leaves the window alone.
    const std::string clip = dir_.file("clip.mkv");
    testenv::ffmpeg({"-f", "lavfi", "-i", "testsrc=duration=1:rate=25:size=160x120", "-f", "lavfi", "-i",
                     "sine=duration=1", "-c:v", "mpeg4", "-c:a", "mp2", clip});
    ChildProcess job({RUVIX_BINARY, "--dpg", clip}, dir_.path());
    EXPECT_EQ(statusAnswering(job), 0) << job.readAll();
    EXPECT_TRUE(std::filesystem::is_regular_file(dir_.file("clip.dpg")));
    guitest::pump();
    EXPECT_EQ(files().list()->count(), 2);
}

// What a later start sends is read only as a list of absolute paths and disc locators.
TEST(SingleInstanceMessage, OnlyAListOfAbsolutePathsOrDiscLocatorsIsRead)
{
    using Sources = std::vector<std::string>;
    const Sources sources = {"/films/a b.mkv", "dvd://1 -dvd-device /dev/sr0", "/x/\xe9t\xe9.avi"};
    const std::string packed = SingleInstance::pack(sources);
    EXPECT_EQ(SingleInstance::unpack(packed.data(), packed.size()), sources);
    EXPECT_EQ(SingleInstance::unpack(nullptr, 0), Sources{});
    struct Case {
        const char* what;
        std::string message;
    };
    const Case refused[] = {
        {"a relative path", std::string("films/a.mkv\0", 12)},
        {"an empty entry", std::string("/a.mkv\0\0", 8)},
        {"no ending", std::string("/a.mkv")},
        {"text of another kind", std::string("open /a.mkv\0", 12)},
    };
    for (const Case& c : refused)
        EXPECT_EQ(SingleInstance::unpack(c.message.data(), c.message.size()), std::nullopt) << c.what;
}
