// The program started with a display: the dependency dialog, and the main
// window that file arguments without a job open.
// With a display, a missing mplayer is shown in an error dialog; closing it ends
// the program with status 1.
#include "common/TestEnv.h"
#include "core/ChildProcess.h"
#include "core/Tools.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

namespace {

// The window tests' driver gives every process a display; xdotool comes with
// the test set-up. Without either these tests cannot see the program's windows.
bool haveXvfbTools()
{
    const char* display = std::getenv("DISPLAY");
    return display && *display && !Tools::which("xdotool").empty();
}

// The first window whose title matches, waiting up to ten seconds.
// A visible window of the program `pid` whose title matches `title`. The
// search is by process: other window tests show frames of their own on the
// same display, and xdotool matches titles without regard to case.
std::string waitForWindow(int pid, const std::string& title)
{
    for (int i = 0; i < 100; ++i) {
        auto found = testenv::run(
            {"xdotool", "search", "--onlyvisible", "--pid", std::to_string(pid), "--name", title});
        if (found.status == 0 && !found.out.empty())
            return found.out.substr(0, found.out.find('\n'));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return {};
}

}  // namespace

TEST(StartupWindow, FilesWithoutJobOpenTheMainWindow)
{
    ASSERT_TRUE(haveXvfbTools()) << "needs a display and xdotool (bash scripts/setup.sh --test)";
    testenv::TempDir dir;
    testenv::writeFile(dir.file("a.avi"), "x");
    ChildProcess ruvix({RUVIX_BINARY, dir.file("a.avi"), dir.file("missing.avi")});
    std::string window = waitForWindow(ruvix.pid(), "^RUVIX$");
    ASSERT_FALSE(window.empty()) << "no main window appeared";
    auto name = testenv::run({"xdotool", "getwindowname", window});
    EXPECT_EQ(name.out, "RUVIX\n");
    // Without a window manager there is no close box to press; the test ends the program.
    ruvix.terminate();
    ruvix.wait();
}

TEST(StartupWindow, MissingPlayerDialogEndsWithOneWhenClosed)
{
    ASSERT_TRUE(haveXvfbTools()) << "needs a display and xdotool (bash scripts/setup.sh --test)";
    testenv::TempDir bin;  // neither mplayer nor mencoder in this PATH
    std::string savedPath = std::getenv("PATH");
    setenv("PATH", bin.path().c_str(), 1);
    ChildProcess ruvix({RUVIX_BINARY, "--help"});
    setenv("PATH", savedPath.c_str(), 1);

    std::string window = waitForWindow(ruvix.pid(), "^ERROR$");
    ASSERT_FALSE(window.empty()) << "no dialog appeared";
    testenv::TempDir shots;
    testenv::run({"import", "-window", "root", shots.file("dependency-dialog.png")});
    // No window manager runs under Xvfb: focus the dialog directly, then press Return.
    testenv::run({"xdotool", "windowfocus", window});
    testenv::run({"xdotool", "key", "Return"});
    std::string output = ruvix.readAll();
    EXPECT_EQ(ruvix.wait(), 1);
    EXPECT_NE(output.find("ERROR: mplayer not found in PATH. Please install it."), std::string::npos) << output;
}
