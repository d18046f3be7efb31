#include "common/TestEnv.h"
#include "core/ChildProcess.h"
#include "core/RuvixError.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>

#include <sys/syscall.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

using Lines = std::vector<std::string>;

// The shell is only the program under test here, to produce output patterns.
std::vector<std::string> sh(const std::string& script) { return {"/bin/sh", "-c", script}; }

// Whether a thread of this process is blocked in a read or a poll, as the
// kernel shows its system call.
bool waitsForInput(pid_t thread)
{
    std::ifstream in("/proc/self/task/" + std::to_string(thread) + "/syscall");
    long number = -1;
    in >> number;
    return number == SYS_read || number == SYS_poll || number == SYS_ppoll;
}

Lines readLines(ChildProcess& proc)
{
    Lines lines;
    while (auto line = proc.readLine())
        lines.push_back(*line);
    return lines;
}

TEST(ChildProcessTest, AnyLineEndingEndsALine)
{
    const std::vector<std::pair<std::vector<std::string>, Lines>> cases = {
        {{"/usr/bin/printf", "a\\rb\\nc\\r\\nd"}, {"a", "b", "c", "d"}},
        {{"/usr/bin/printf", "one\\n\\ntwo\\r\\r\\n"}, {"one", "", "two", ""}},
        {{"/usr/bin/printf", "10%%\\r20%%\\r"}, {"10%", "20%"}},
        {{"/usr/bin/printf", ""}, {}},
        // A carriage return and its line feed arriving in two reads are one ending.
        {sh("printf 'x\\r'; sleep 0.3; printf '\\ny\\r'; sleep 0.3; printf 'z'"), {"x", "y", "z"}},
        // Standard error is merged into standard output.
        {sh("echo out; echo err >&2"), {"out", "err"}},
    };
    for (const auto& [args, expected] : cases) {
        ChildProcess proc(args);
        EXPECT_EQ(readLines(proc), expected) << args.back();
        EXPECT_EQ(proc.wait(), 0);
    }
}

// Asked for standard error alone, the output read is that stream only (the
// standard output goes nowhere), and the environment entries given are seen.
TEST(ChildProcessTest, StandardErrorAloneAndExtraEnvironment)
{
    ChildProcess::Launch launch;
    launch.errorOnly = true;
    launch.environment = {"RUVIX_TEST_WORD=a=b c"};
    ChildProcess proc(sh("seq 1 100000; echo \"err $RUVIX_TEST_WORD\" >&2; seq 1 100000; echo end >&2"), launch);
    EXPECT_EQ(readLines(proc), (Lines{"err a=b c", "end"}));
    EXPECT_EQ(proc.wait(), 0);
}

TEST(ChildProcessTest, LongOutputIsReadWhole)
{
    ChildProcess proc({"/usr/bin/seq", "1", "200000"});
    Lines lines = readLines(proc);
    ASSERT_EQ(lines.size(), 200000u);
    EXPECT_EQ(lines.front(), "1");
    EXPECT_EQ(lines.back(), "200000");
    EXPECT_EQ(proc.wait(), 0);
}

TEST(ChildProcessTest, ExitStatusAndSignal)
{
    ChildProcess failing(sh("echo bye; exit 3"));
    EXPECT_EQ(failing.readAll(), "bye\n");
    EXPECT_EQ(failing.wait(), 3);
    EXPECT_EQ(failing.termSignal(), 0);

    // The termination signal sent from another thread ends a reader that waits
    // (once the reading thread is seen blocked in the kernel, or after ten seconds).
    ChildProcess sleeping({"/bin/sleep", "30"});
    auto start = std::chrono::steady_clock::now();
    const pid_t reader = ::gettid();
    std::jthread stopper([&] {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!waitsForInput(reader) && std::chrono::steady_clock::now() < limit)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        sleeping.terminate();
    });
    EXPECT_EQ(sleeping.readLine(), std::nullopt);
    EXPECT_EQ(sleeping.wait(), 128 + SIGTERM);
    EXPECT_EQ(sleeping.termSignal(), SIGTERM);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    sleeping.terminate();  // after the end: nothing happens
}

TEST(ChildProcessTest, StandardInputGetsNothing)
{
    ChildProcess cat({"/bin/cat"});
    EXPECT_EQ(cat.readAll(), "");
    EXPECT_EQ(cat.wait(), 0);
}

TEST(ChildProcessTest, RunsInItsOwnWorkingFolder)
{
    testenv::TempDir dir;
    ChildProcess pwd({"/bin/pwd"}, dir.path());
    EXPECT_EQ(pwd.readAll(), fs::canonical(dir.path()).string() + "\n");
    EXPECT_EQ(pwd.wait(), 0);
    EXPECT_THROW(ChildProcess({"/bin/pwd"}, dir.file("missing")), RuvixError);
}

TEST(ChildProcessTest, AToolThatCannotStartIsAnError)
{
    EXPECT_THROW(ChildProcess({"/no/such/tool"}), RuvixError);
    EXPECT_THROW(ChildProcess(std::vector<std::string>{}), RuvixError);
}

TEST(ChildProcessTest, ARunningToolIsKilledWhenItsObjectEnds)
{
    int pid = 0;
    {
        ChildProcess proc({"/bin/sleep", "30"});
        pid = proc.pid();
        ASSERT_GT(pid, 0);
    }
    EXPECT_EQ(kill(pid, 0), -1);  // reaped, not a zombie
    EXPECT_EQ(errno, ESRCH);
}

TEST(RunToolTest, OutputOrTheToolsError)
{
    EXPECT_EQ(toolErrorMessage("MPLAYER", "line\n"), "ERROR ON MPLAYER\n\nline\n");
    EXPECT_EQ(runTool({"/usr/bin/printf", "a\\r\\nb"}, "MPLAYER"), "a\nb\n");
    try {
        runTool(sh("echo 'cannot open'; echo 'really' >&2; exit 1"), "SOX");
        ADD_FAILURE() << "no error";
    } catch (const RuvixError& e) {
        EXPECT_STREQ(e.what(), "ERROR ON SOX\n\ncannot open\nreally\n");
    }
}

}  // namespace

namespace {

// Polls tryWait as the window thread does; records the longest single call.
struct Polled {
    int status = -1;
    std::chrono::milliseconds longestCall{0};
};
Polled pollToTheEnd(ChildProcess& proc)
{
    using clock = std::chrono::steady_clock;
    Polled result;
    for (;;) {
        auto before = clock::now();
        std::optional<int> status = proc.tryWait();
        auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(clock::now() - before);
        result.longestCall = std::max(result.longestCall, spent);
        if (status) {
            result.status = *status;
            return result;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

TEST(ChildProcessTest, TryWaitNeverWaitsAndKeepsTheWholeOutput)
{
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string head, tail;
    };
    const std::vector<Case> cases = {
        // Quiet for a while, then a line and a failure.
        {sh("sleep 0.6; printf 'late\\r\\n'; exit 3"), 3, "late\n", "late\n"},
        // More output than a pipe holds: the tool must not stall on a full pipe.
        {{"/usr/bin/seq", "1", "200000"}, 0, "1\n2\n", "199999\n200000\n"},
        // Output closed before the end: the status is answered only once the tool ended.
        {sh("exec >/dev/null 2>&1; sleep 0.4; exit 5"), 5, "", ""},
    };
    for (const Case& c : cases) {
        ChildProcess proc(c.args);
        Polled polled = pollToTheEnd(proc);
        EXPECT_EQ(polled.status, c.status) << c.args.back();
        EXPECT_LT(polled.longestCall.count(), 100) << c.args.back();
        EXPECT_EQ(proc.tryWait(), c.status);
        std::string output = proc.readAll();
        EXPECT_TRUE(output.starts_with(c.head)) << c.args.back();
        EXPECT_TRUE(output.ends_with(c.tail)) << c.args.back();
    }
}

TEST(ChildProcessTest, TryWaitSeesATerminatedTool)
{
    ChildProcess proc({"/bin/sleep", "30"});
    EXPECT_FALSE(proc.tryWait().has_value());
    proc.terminate();
    EXPECT_EQ(pollToTheEnd(proc).status, 128 + SIGTERM);
    EXPECT_EQ(proc.termSignal(), SIGTERM);
}

}  // namespace
