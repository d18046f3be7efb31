// A tool told to stop ends within the grace, whether it ignores SIGTERM or
// is stopped (SIGSTOP); a tool ended by someone else's signal is told apart
// from one we stopped; a tool cannot take more memory than its limit.
#include "core/ChildProcess.h"
#include "core/ProgressWatchdog.h"
#include "core/RuvixError.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <csignal>
#include <thread>

namespace {

std::vector<std::string> sh(const std::string& script) { return {"/bin/sh", "-c", script}; }

// Waits (bounded) until the tool's first line has come: it is set up.
void waitForFirstLine(ChildProcess& proc)
{
    ASSERT_TRUE(proc.readLine().has_value());
}

}  // namespace

TEST(StoppingTools, AToolToldToStopEndsWhateverItDoes)
{
    struct Case {
        const char* label;
        std::string script;  // says one line when it is set up
        bool stopIt;         // SIGSTOP after that line
        int signal;          // what ends it
    };
    const Case cases[] = {
        // SIGTERM ignored across exec: killed after the grace.
        {"deaf", "trap '' TERM; echo ready; exec sleep 60", false, SIGKILL},
        // A stopped tool gets SIGCONT with its SIGTERM and hears it.
        {"stopped", "echo ready; exec sleep 60", true, SIGTERM},
        {"stopped and deaf", "trap '' TERM; echo ready; exec sleep 60", true, SIGKILL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ChildProcess proc(sh(c.script));
        waitForFirstLine(proc);
        if (c.stopIt) {
            ::kill(proc.pid(), SIGSTOP);
            while (!proc.isStopped())
                std::this_thread::yield();
        }
        proc.terminate();
        EXPECT_EQ(proc.readLine(), std::nullopt);  // returns once the tool has ended
        EXPECT_EQ(proc.wait(), 128 + c.signal);
        EXPECT_EQ(proc.outsideSignal(), 0) << "the stop was ours";
    }
}

TEST(StoppingTools, ASignalFromElsewhereIsNamed)
{
    ChildProcess proc(sh("echo ready; exec sleep 60"));
    waitForFirstLine(proc);
    ::kill(proc.pid(), SIGKILL);
    EXPECT_EQ(proc.readAll(), "");
    EXPECT_EQ(proc.wait(), 128 + SIGKILL);
    EXPECT_EQ(proc.outsideSignal(), SIGKILL);
    EXPECT_EQ(toolErrorMessage("FFMPEG", "last words\n", proc.outsideSignal()),
              "ERROR ON FFMPEG\n\nffmpeg was ended by signal 9 (SIGKILL).\nlast words\n");
}

TEST(StoppingTools, AToolCannotTakeMoreMemoryThanItsLimit)
{
    const std::vector<std::string> take = {"python3", "-c", "bytearray(128 << 20)"};
    struct Case {
        unsigned long long limit;
        bool fails;
    };
    for (const Case& c : {Case{64ULL << 20, true}, Case{0, false}, Case{ChildProcess::kToolMemoryLimit, false}}) {
        SCOPED_TRACE(c.limit);
        ChildProcess::Launch launch;
        launch.memoryLimit = c.limit;
        ChildProcess proc(take, launch);
        const std::string said = proc.readAll();
        EXPECT_EQ(proc.wait() != 0, c.fails) << said;
        if (c.fails) {
            EXPECT_NE(said.find("MemoryError"), std::string::npos) << said;
        }
    }
    // The default limit holds for every tool.
    ChildProcess greedy({"python3", "-c", "bytearray(8 << 30)"});
    EXPECT_NE(greedy.readAll().find("MemoryError"), std::string::npos);
    EXPECT_NE(greedy.wait(), 0);
}

// A run whose output comes only at its end (a probe, a frame grab) has no
// progress to watch: one that stops, or hangs deaf to SIGTERM, is stopped
// after the limit for such runs and the step fails naming the tool.
TEST(StoppingTools, AShortRunThatDoesNotAnswerFailsAfterItsLimit)
{
    // The least limit such runs get, whatever the stall limit.
    ::setenv("RUVIX_STALL_SECONDS", "1", 1);
    const std::chrono::milliseconds limit = ProgressWatchdog::runLimit();
    EXPECT_EQ(limit, std::chrono::seconds(10));
    for (const char* script : {"echo ready; kill -STOP $$; echo never", "trap '' TERM; echo ready; exec sleep 600"}) {
        SCOPED_TRACE(script);
        const auto started = std::chrono::steady_clock::now();
        try {
            runTool(sh(script), "MPLAYER");
            ADD_FAILURE() << "the run did not fail";
        } catch (const RuvixError& e) {
            EXPECT_EQ(std::string(e.what()).rfind("sh did not answer within " +
                                                      std::to_string(limit.count() / 1000) +
                                                      " seconds, and was stopped. Its last lines:\n\nready\n",
                                                  0),
                      0u)
                << e.what();
        }
        const auto took = std::chrono::steady_clock::now() - started;
        EXPECT_GE(took, limit);
        EXPECT_LT(took, limit + std::chrono::milliseconds(ChildProcess::kStopGraceMs) + std::chrono::seconds(20));
    }
    ::unsetenv("RUVIX_STALL_SECONDS");
}
