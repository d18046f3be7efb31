/*
 * Runs mencoder_progress on small shell scripts in place of the real tool and checks what comes
 * out: units and messages at a reporter, media positions, errors, and the signal that ended the
 * child. A test builds a script, mostly from statusLine(), wraps it with fakeTool() and hands the
 * process and a recording reporter to the function. The stall tests shorten the watchdog's limit
 * through the environment before they start the tool. The last test leaves processes aside and
 * checks how the watchdog reads single lines.
 */
#include "core/ChildProcess.h"
#include "core/ProgressWatchdog.h"
#include "core/RuvixError.h"
#include "encoder/MencoderProgress.h"
#include "encoder/ProgressReporter.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

using Encoder::mencoder_progress;

namespace {

// Records every report; answers "abort" from the given report on (1-based, 0 never).
class ScriptedReporter : public ProgressReporter {
public:
    // A spent budget sets currProgress back to zero, which would upset the differences taken in
    // show(); 1000 units leave ample room for the 100 or so of one run.
    explicit ScriptedReporter(int abortAt = 0) : ProgressReporter(1, 1000), abortAt_(abortAt) {}
    std::vector<int> amounts;
    std::vector<std::string> messages;

    int total() const
    {
        int sum = 0;
        for (int a : amounts)
            sum += a;
        return sum;
    }

protected:
    bool show(const std::string& message) override
    {
        messages.push_back(message);
        // currProgress already includes the new units here, so the difference is what this report
        // added: counts of 9 and then 24 are stored as 9 and 15.
        amounts.push_back(currProgress - before_);
        before_ = currProgress;
        return abortAt_ > 0 && static_cast<int>(messages.size()) >= abortAt_;
    }

private:
    int abortAt_;
    int before_ = 0;
};

// A stand-in for mencoder: a shell script that prints status lines the way
// mencoder does (each ending in a lone carriage return).
ChildProcess fakeTool(const std::string& script)
{
    return ChildProcess({"/bin/sh", "-c", script});
}

// Ends in "; " so that calls can be joined and followed by another command, as in statusLine("30")
// + "exit 2".
std::string statusLine(const std::string& percentage)
{
    // The percentage lands inside printf's single-quoted format string, so it may hold neither a
    // percent sign nor a quote. "%%" prints one percent sign, and the shell's printf, not C++,
    // makes the carriage return.
    return "printf 'Pos:   1.0s     25f (" + percentage + "%%)  0fps Trem:   0min   0mb\\r'; ";
}

// The leading 0 matters: the count begins at 1, falls to 0 and then rises in a hundred steps of
// one. Without a zero the climb to 100 gives 99 units, as in SlowProgressIsNoStall. The zeros
// bring no report, so the first message says 1%.
TEST(MencoderProgress, RisesFromZeroToHundredGiveHundredUnits)
{
    std::string script = statusLine(" 0") +
                         "i=0; while [ $i -le 100 ]; do printf 'Pos: 1.0s %3df (%2d%%) 0fps\\r' $i $i; "
                         "i=$((i+1)); done";
    ChildProcess proc = fakeTool(script);
    ScriptedReporter reporter;
    mencoder_progress(proc, "movie.avi", &reporter);
    EXPECT_EQ(reporter.total(), 100);
    EXPECT_EQ(reporter.amounts, std::vector<int>(100, 1));
    EXPECT_EQ(reporter.messages.front(), "movie.avi - Encoding in progress: 1%");
    EXPECT_EQ(reporter.messages.back(), "movie.avi - Encoding in progress: 100%");
}

// 10 is counted from the starting 1 and gives 9 units. The fall to 5 reports nothing but becomes
// the new base, so 20 gives 15.
TEST(MencoderProgress, AFallingPercentageIsCountedAgainOnTheWayUp)
{
    ChildProcess proc = fakeTool(statusLine("10") + statusLine("5") + statusLine("20"));
    ScriptedReporter reporter;
    mencoder_progress(proc, "m", &reporter);
    EXPECT_EQ(reporter.amounts, (std::vector<int>{9, 15}));
}

struct PassMark {
    int pass;
    std::string shown;
    std::string text;
};

class MencoderProgressPassMark : public ::testing::TestWithParam<PassMark> {};

// Pass 0 shows the tool's own number. Passes 1 and 2 are each half of the run: 51 in pass 1 is 51
// / 2 = 25.5, and 50 in pass 2 is (100 + 50) / 2 = 75.0.
TEST_P(MencoderProgressPassMark, ShowsTheShareOfTheWholeRun)
{
    const PassMark& c = GetParam();
    // The closing 100 lets the run end without an error, so the test gets to the first message.
    ChildProcess proc = fakeTool(statusLine(c.shown) + statusLine("100"));
    ScriptedReporter reporter;
    mencoder_progress(proc, "clip", &reporter, c.pass);
    ASSERT_FALSE(reporter.messages.empty());
    EXPECT_EQ(reporter.messages.front(), "clip - Encoding in progress: " + c.text + "%");
}

INSTANTIATE_TEST_SUITE_P(Cases, MencoderProgressPassMark,
                         ::testing::Values(PassMark{0, "37", "37"}, PassMark{1, "51", "25.5"},
                                           PassMark{2, "50", "75.0"}, PassMark{1, "2", "1.0"},
                                           PassMark{2, "99", "99.5"},
                                           // A sign and blanks around the number are read too.
                                           PassMark{0, " +42 ", "42"}));

struct Ending {
    std::string script;
    bool withReporter;
    bool fails;
};

class MencoderProgressEnding : public ::testing::TestWithParam<Ending> {};

// Percentage and exit status decide together. From 100 on, exit 1 is forgiven; at 99 it is an
// error. Exit 0 passes at 60, but not when the count stands at 1, which is also where it starts.
// Without a reporter neither the exit status nor an unreadable percentage is an error.
TEST_P(MencoderProgressEnding, JudgesTheRunAtItsEnd)
{
    const Ending& c = GetParam();
    ChildProcess proc = fakeTool("echo 'some output'; " + c.script);
    ScriptedReporter reporter;
    ProgressReporter* r = c.withReporter ? &reporter : nullptr;
    if (!c.fails) {
        EXPECT_NO_THROW(mencoder_progress(proc, "m", r));
        return;
    }
    try {
        mencoder_progress(proc, "m", r);
        FAIL() << "no error";
    } catch (const RuvixError& e) {
        std::string message = e.what();
        // rfind with position 0 looks at the start alone, so this is a starts-with test.
        EXPECT_EQ(message.rfind("ERROR ON MENCODER\n\nsome output\n", 0), 0u) << message;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MencoderProgressEnding,
    ::testing::Values(Ending{"exit 0", true, true},                       // never a percentage
                      Ending{statusLine("0") + statusLine("99") + "exit 1", true, true},
                      Ending{statusLine("0") + statusLine("100") + "exit 1", true, false},
                      Ending{statusLine("0") + statusLine("101") + "exit 1", true, false},
                      Ending{statusLine("0") + statusLine("60") + "exit 0", true, false},
                      Ending{statusLine("0") + statusLine("1") + "exit 0", true, true},  // stuck at 1
                      Ending{"exit 0", false, false},                     // no reporter: never
                      Ending{"exit 1", false, false},
                      Ending{statusLine("junk") + "exit 1", false, false}));

// Line ends are made uniform: "\r\n" counts as one break and so does a lone "\r", hence no blank
// line between first and second. 30 is below 100, so exit 2 makes the run an error.
TEST(MencoderProgress, AFailureKeepsTheWholeOutput)
{
    ChildProcess proc = fakeTool("printf 'first\\r\\nsecond\\r'; " + statusLine("30") + "exit 2");
    ScriptedReporter reporter;
    try {
        mencoder_progress(proc, "m", &reporter);
        FAIL() << "no error";
    } catch (const RuvixError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "ERROR ON MENCODER\n\nfirst\nsecond\nPos:   1.0s     25f (30%)  0fps Trem:   0min   0mb\n");
    }
}

// With a reporter, an unreadable percentage ends the run, and the error names both the source and
// the text found. Without one, the junk case above passes.
TEST(MencoderProgress, APercentageThatIsNoNumberIsAClearError)
{
    ChildProcess proc = fakeTool(statusLine("4x"));
    ScriptedReporter reporter;
    try {
        mencoder_progress(proc, "movie.avi", &reporter);
        FAIL() << "no error";
    } catch (const RuvixError& e) {
        std::string message = e.what();
        EXPECT_NE(message.find("movie.avi"), std::string::npos) << message;
        EXPECT_NE(message.find("4x"), std::string::npos) << message;
    }
}

// The 0 brings no report, so the 3 is the first update and the one answered with abort. exec puts
// sleep in the shell's place, so the child that gets the signal is the sleep itself.
TEST(MencoderProgress, AbortOnTheFirstUpdateStopsTheToolAtOnce)
{
    // After its first status line the tool would run for a long time.
    ChildProcess proc = fakeTool(statusLine("0") + statusLine("3") + "exec sleep 60");
    ScriptedReporter reporter(1);
    try {
        mencoder_progress(proc, "m", &reporter);
        FAIL() << "no error";
    } catch (const RuvixError& e) {
        EXPECT_EQ(std::string(e.what()), "Process aborted by user.");
    }
    EXPECT_EQ(reporter.messages.size(), 1u);
    proc.wait();  // returns because the tool was terminated, not after a minute
    EXPECT_EQ(proc.termSignal(), SIGTERM);
}

}  // namespace

namespace {

// Remembers the media positions the watcher passes on.
class PositionReporter : public ProgressReporter {
public:
    PositionReporter() : ProgressReporter(1, 1000) {}
    std::vector<double> positions;
    void mediaPosition(double seconds) override { positions.push_back(seconds); }

protected:
    bool show(const std::string&) override { return false; }
};

}  // namespace

// The third line has a percentage but no readable position, so four lines give three positions. In
// the "VPos:" form the video's 12.0 is taken, not the sound's 11.9.
TEST(MencoderProgress, PassesTheMediaPositionOfEachStatusLine)
{
    // mencoder's two forms ("Pos:" alone and "VPos:" with the sound's
    // position); lines without a position in seconds are left alone.
    ChildProcess tool = fakeTool("printf 'Pos:   1.5s     25f ( 1%%)  0fps\\r'; "
                                 "printf 'VPos:  12.0s APos:  11.9s  300f (50%%) 0fps\\r'; "
                                 "printf 'Pos: garbage  301f (51%%)\\r'; "
                                 "printf 'Pos:  24.0s    600f (100%%)\\n'");
    PositionReporter reporter;
    mencoder_progress(tool, "clip.mp4", &reporter);
    EXPECT_EQ(reporter.positions, (std::vector<double>{1.5, 12.0, 24.0}));
}

namespace {

// The stall limit of the watchdog, short for a test, while this lives.
class ShortStallLimit {
public:
    explicit ShortStallLimit(const char* seconds) { setenv("RUVIX_STALL_SECONDS", seconds, 1); }
    // Runs also when a test leaves early, so the short limit does not reach the tests after it.
    ~ShortStallLimit() { unsetenv("RUVIX_STALL_SECONDS"); }
};

}  // namespace

// A tool that runs on without moving (mencoder at the very end of a source,
// saying the same thing for ever) is stopped, also when it ignores the
// termination signal, and the run fails with its last lines.
TEST(MencoderProgress, AToolThatStopsMakingProgressIsStopped)
{
    ShortStallLimit limit("1");
    for (const bool ignoresTerm : {false, true}) {
        SCOPED_TRACE(ignoresTerm ? "the tool ignores SIGTERM" : "the tool ends when told");
        // The loop prints every 0.05 seconds, so output alone must not count as progress; the
        // position has to move.
        ChildProcess tool = fakeTool(std::string(ignoresTerm ? "trap '' TERM; " : "") + statusLine("10") +
                                     "while :; do echo 'ds_fill_buffer: EOF reached'; sleep 0.05; done");
        ScriptedReporter reporter;
        const auto start = std::chrono::steady_clock::now();
        // Stays empty when nothing is thrown, and the checks on the text then fail.
        std::string message;
        try {
            mencoder_progress(tool, "clip.mkv", &reporter);
        } catch (const RuvixError& e) {
            message = e.what();
        }
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
        EXPECT_EQ(message.rfind("clip.mkv - mencoder stopped making progress for 1 seconds while it kept running, "
                                "and was stopped. Its last lines:\n\n",
                                0),
                  0u)
            << message;
        EXPECT_TRUE(message.ends_with("ds_fill_buffer: EOF reached\n")) << message;
        EXPECT_EQ(tool.termSignal(), ignoresTerm ? SIGKILL : SIGTERM);
    }
}

// Slow progress is progress: a tool whose position moves now and then runs
// to its end, however long that takes.
TEST(MencoderProgress, SlowProgressIsNoStall)
{
    // The five pauses of 0.5 seconds add up to 2.5, well over the limit, yet each gap between two
    // positions stays under it.
    ShortStallLimit limit("1");
    std::string script;
    for (int i = 1; i <= 5; ++i)
        script += "printf 'Pos: " + std::to_string(i) + ".0s " + std::to_string(i * 20) + "f (" +
                  std::to_string(i * 20) + "%%) 0fps\\r'; sleep 0.5; ";
    ChildProcess tool = fakeTool(script);
    ScriptedReporter reporter;
    EXPECT_NO_THROW(mencoder_progress(tool, "slow.mkv", &reporter));
    // No 0 came first, so the count runs from 1 to 100: 19 units for the first line and 20 for
    // each of the other four.
    EXPECT_EQ(reporter.total(), 99);
}

// What counts as progress in the status lines of each tool.
TEST(MencoderProgress, TheWatchdogReadsEveryToolsStatusLine)
{
    // A reading is a position in seconds, with clock times converted: 00:01:02.50 is 60 + 2.5 =
    // 62.5. Where a line holds several positions the first one counts, so "A: 1.1 V: 0.2" gives
    // 1.1. nullopt, unlike 0.0, means that the line tells no position.
    const std::vector<std::pair<std::string, std::optional<double>>> cases = {
        {"Pos:   3.9s     59f (97%)  40.59fps Trem:   0min   0mb  A-V:0.000 [276:0]", 3.9},
        {"VPos:  12.0s APos:  11.9s  300f (50%) 0fps", 12.0},
        {"A:   1.1 V:   0.2 A-V:  0.915 ct: -0.000   4/  4 ??% ??% ??,?% 4 0", 1.1},
        {"V:   7.5   180/180  3%  1%  0.0% 0 0", 7.5},
        {"In:0.00% 00:01:02.50 [00:00:00.00] Out:115k  [    ==|==    ]        Clip:0", 62.5},
        {"In:45.12% 00:00:04.51 [00:00:05.49] Out:200k", 4.51},
        {"frame=  123 fps= 45 q=-0.0 size=N/A time=00:01:04.92 bitrate=N/A speed=1.6x", 64.92},
        {"ds_fill_buffer: EOF reached", std::nullopt},
        {"Writing index...", std::nullopt},
        {"  A-V:0.000", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [line, reading] : cases)
        EXPECT_EQ(ProgressWatchdog::reading(line), reading) << line;
}
