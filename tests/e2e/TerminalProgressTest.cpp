// The command line's progress as a user sees it: on a terminal one line per
// source that rewrites itself; into a pipe or a file the old dots and lines.
#include "common/TestEnv.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <pty.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

extern char** environ;

namespace fs = std::filesystem;
using testenv::TempDir;

namespace {

struct TerminalRun {
    int status = -1;
    std::string terminal;  // what the program wrote on its standard error, a terminal
    std::string out;       // its standard output, a file
};

// Runs the built ruvix in cwd with standard error on a pseudo-terminal of the
// given width and standard output into a file.
TerminalRun runOnTerminal(const std::vector<std::string>& args, const std::string& cwd, int columns)
{
    int master = -1, slave = -1;
    winsize size{};
    size.ws_row = 24;
    size.ws_col = static_cast<unsigned short>(columns);
    if (::openpty(&master, &slave, nullptr, nullptr, &size) != 0)
        throw std::runtime_error("openpty failed");
    // Raw: what the program writes arrives unchanged (no "\n" to "\r\n").
    termios mode{};
    ::tcgetattr(slave, &mode);
    ::cfmakeraw(&mode);
    ::tcsetattr(slave, TCSANOW, &mode);
    ::fcntl(master, F_SETFD, FD_CLOEXEC);

    const std::string outFile = cwd + "/stdout.txt";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, slave, STDERR_FILENO);
    posix_spawn_file_actions_addclose(&actions, slave);
    posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());

    std::vector<std::string> argv = {RUVIX_BINARY};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> cargv;
    for (std::string& a : argv)
        cargv.push_back(a.data());
    cargv.push_back(nullptr);
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        if (std::string(*e).rfind("DISPLAY=", 0) != 0)
            env.emplace_back(*e);
    std::vector<char*> cenv;
    for (std::string& e : env)
        cenv.push_back(e.data());
    cenv.push_back(nullptr);

    pid_t pid = 0;
    int spawned = ::posix_spawn(&pid, RUVIX_BINARY, &actions, nullptr, cargv.data(), cenv.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(slave);
    if (spawned != 0) {
        ::close(master);
        throw std::runtime_error("cannot start ruvix");
    }
    TerminalRun result;
    char buffer[4096];
    for (;;) {
        ssize_t n = ::read(master, buffer, sizeof buffer);
        if (n > 0)
            result.terminal.append(buffer, static_cast<std::size_t>(n));
        else if (n < 0 && errno == EINTR)
            continue;
        else
            break;  // EIO: the program closed the terminal
    }
    ::close(master);
    int status = 0;
    ::waitpid(pid, &status, 0);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.out = testenv::readFile(outFile);
    return result;
}

// The lines left on the screen once every "\r\033[K" (back to the start of
// the line and clear it) has done its work; also every status text drawn.
struct Screen {
    std::vector<std::string> lines;
    std::vector<std::string> drawn;
};

Screen replay(const std::string& terminal)
{
    const std::string erase = "\r\033[K";
    Screen screen;
    std::string current;
    bool drawing = false;
    for (std::size_t i = 0; i < terminal.size();) {
        if (terminal.compare(i, erase.size(), erase) == 0) {
            if (drawing)
                screen.drawn.push_back(current);
            current.clear();
            drawing = true;
            i += erase.size();
        } else if (terminal[i] == '\n') {
            screen.lines.push_back(current);
            current.clear();
            drawing = false;
            ++i;
        } else {
            current += terminal[i++];
        }
    }
    if (!current.empty())
        screen.lines.push_back(current);
    return screen;
}

std::size_t columns(const std::string& text)
{
    std::size_t n = 0;
    for (char c : text)
        n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return n;
}

std::string makeClip(const TempDir& dir, const std::string& name)
{
    std::string path = dir.file(name);
    testenv::ffmpeg({"-f", "lavfi", "-i", "testsrc2=s=320x240:r=25:d=2", "-f", "lavfi", "-i", "sine=f=440:d=2",
                     "-c:v", "libx264", "-preset", "ultrafast", "-c:a", "aac", path});
    return path;
}

bool hasLine(const std::vector<std::string>& lines, const std::string& start, const std::string& part)
{
    for (const std::string& line : lines)
        if (line.rfind(start, 0) == 0 && line.find(part) != std::string::npos)
            return true;
    return false;
}

}  // namespace

TEST(TerminalProgress, OneSelfRewritingLinePerSourceOnATerminal)
{
    TempDir dir;
    // A long name: the line is cut to the terminal's width, never wrapped.
    const std::string name = "a clip - with a rather long name for a narrow terminal.mp4";
    makeClip(dir, name);
    makeClip(dir, "second.mkv");

    TerminalRun dpg = runOnTerminal({"--dpg", name, "second.mkv"}, dir.path(), 60);
    ASSERT_EQ(dpg.status, 0) << dpg.terminal;
    ASSERT_TRUE(fs::exists(dir.file("second.dpg")));
    Screen screen = replay(dpg.terminal);
    EXPECT_GT(screen.drawn.size(), 10u);
    for (const std::string& text : screen.drawn)
        EXPECT_LE(columns(text), 59u) << text;
    // Each source keeps its own finished line; no row of dots anywhere.
    EXPECT_TRUE(hasLine(screen.lines, "a clip - with a", "…  100%  ")) << dpg.terminal;
    EXPECT_TRUE(hasLine(screen.lines, "second.mkv  100%  ", " elapsed, 0:00 left, ")) << dpg.terminal;
    EXPECT_TRUE(hasLine(screen.lines, "second.mkv  100%  ", "× real time")) << dpg.terminal;
    for (const std::string& line : screen.lines)
        EXPECT_NE(line.rfind(".", 0), 0u) << line;
    // The messages still go to standard output, as plain lines.
    std::vector<std::string> out = testenv::lines(dpg.out);
    EXPECT_TRUE(hasLine(out, "second.mkv - ", "Generating header")) << dpg.out;
    EXPECT_EQ(dpg.out.find_first_of("\r\033"), std::string::npos);

    // Turning the DPG file back into AVI shows its line too.
    TerminalRun avi = runOnTerminal({"--avi", "second.dpg"}, dir.path(), 80);
    ASSERT_EQ(avi.status, 0) << avi.terminal;
    EXPECT_TRUE(fs::exists(dir.file("second.avi")));
    EXPECT_TRUE(hasLine(replay(avi.terminal).lines, "second.dpg  100%  ", " left")) << avi.terminal;
}

TEST(TerminalProgress, PipesGetTheDotsAndLinesAsBefore)
{
    TempDir dir;
    makeClip(dir, "clip.mp4");
    testenv::RunResult dpg = testenv::runRuvix({"--dpg", "clip.mp4"}, {}, dir.path());
    ASSERT_EQ(dpg.status, 0) << dpg.err;
    // One "." on standard error per message on standard output, nothing drawn.
    std::vector<std::string> out = testenv::lines(dpg.out);
    ASSERT_GT(out.size(), 10u);
    EXPECT_TRUE(hasLine(out, "clip.mp4 - ", "Writing video file"));
    std::string errDots;
    for (char c : dpg.err)
        if (c == '.')
            errDots += c;
    EXPECT_NE(dpg.err.find(".."), std::string::npos) << dpg.err;
    EXPECT_GE(errDots.size(), out.size());
    EXPECT_EQ(dpg.err.find_first_of("\r\033"), std::string::npos);
    EXPECT_EQ(dpg.out.find_first_of("\r\033"), std::string::npos);

    testenv::RunResult avi = testenv::runRuvix({"--avi", "clip.dpg"}, {}, dir.path());
    ASSERT_EQ(avi.status, 0) << avi.err;
    // Without a terminal the conversion reports no steps, as before.
    EXPECT_EQ(avi.out, "");
    EXPECT_EQ(avi.err.find_first_of("\r\033"), std::string::npos);
}

// Several sources at once: one status line for the whole job (cut to the
// terminal's width), each source's log printed above it, no dots.
TEST(TerminalProgress, ParallelJobsShowOneStatusLine)
{
    TempDir dir;
    for (const std::string name : {"one.mp4", "two.mp4", "three.mp4"})
        makeClip(dir, name);
    TerminalRun run = runOnTerminal({"--dpg", "--jobs=2", "one.mp4", "two.mp4", "three.mp4"}, dir.path(), 40);
    ASSERT_EQ(run.status, 0) << run.terminal;
    const Screen screen = replay(run.terminal);
    for (const std::string& text : screen.drawn)
        EXPECT_LE(columns(text), 39u) << text;
    EXPECT_TRUE(hasLine(screen.drawn, "2 running, 0 of 3 done, 0 failed", "")) << run.terminal;
    EXPECT_TRUE(hasLine(screen.lines, "0 running, 3 of 3 done, 0 failed", "")) << run.terminal;
    for (const std::string name : {"one.mp4", "two.mp4", "three.mp4"}) {
        EXPECT_TRUE(hasLine(screen.lines, name, "")) << name << run.terminal;
        EXPECT_TRUE(fs::exists(dir.file(name.substr(0, name.size() - 4) + ".dpg"))) << name;
    }
    for (const std::string& line : screen.lines)
        EXPECT_NE(line.rfind(".", 0), 0u) << line;
}
