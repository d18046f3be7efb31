/*
 * Checks how ProgressReporter counts a batch of sources and how TextProgress prints it. Every
 * source has the same budget of units: doProgress() adds to the current and the overall count, and
 * a spent budget closes the source and carries the excess to the next, while doFile() closes it at
 * once. Messages arrive in show(), which RecordingReporter overrides to keep them. TextProgress
 * runs once with captured streams, where it prints dots, and once on a pseudo-terminal, where it
 * redraws a line.
 */
#include "encoder/ProgressReporter.h"
#include "encoder/TextProgress.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

namespace {

// Counts like every reporter and remembers what it was asked to show.
class RecordingReporter : public ProgressReporter {
public:
    using ProgressReporter::ProgressReporter;
    std::vector<std::string> shown;

protected:
    bool show(const std::string& message) override
    {
        shown.push_back(message);
        return false;
    }
};

TEST(ProgressReporter, StartsWithTheWholeBatchAhead)
{
    RecordingReporter r(3, 103);
    EXPECT_EQ(r.currProgress, 0);
    EXPECT_EQ(r.totalProgress, 103);
    EXPECT_EQ(r.currProgOverall, 0);
    EXPECT_EQ(r.totalProgOverall, 309);
    EXPECT_EQ(r.remainFiles, 3);
}

// With 102 of 103 units the source is still open. The last unit closes it, so the current count
// goes to 0 instead of 103, while the overall count keeps the 103.
TEST(ProgressReporter, TheLastUnitOfABudgetWrapsTheSource)
{
    RecordingReporter r(1, 103);
    for (int i = 0; i < 102; ++i)
        r.doProgress(1, "step");
    EXPECT_EQ(r.getCurrentProgress(), 102);
    EXPECT_EQ(r.remainFiles, 1);

    r.doProgress(1, "last");
    EXPECT_EQ(r.getCurrentProgress(), 0);
    EXPECT_EQ(r.remainFiles, 0);
    EXPECT_EQ(r.currProgOverall, 103);
    EXPECT_EQ(r.shown.back(), "last");
}

TEST(ProgressReporter, ZeroUnitsOnlyShowTheMessage)
{
    RecordingReporter r(2, 103);
    r.doProgress(5, "a");
    r.doProgress(0, "b");
    EXPECT_EQ(r.getCurrentProgress(), 5);
    EXPECT_EQ(r.currProgOverall, 5);
    EXPECT_EQ(r.remainFiles, 2);
    EXPECT_EQ(r.shown, (std::vector<std::string>{"a", "b"}));
}

// Closing skips the units not yet counted: after 7 of 103 the overall count goes to 309 - 206 =
// 103, not to 110.
TEST(ProgressReporter, DoFileClosesTheSourceWhateverItsCount)
{
    RecordingReporter r(3, 103);
    r.doProgress(7, "seven");
    r.doFile("done");
    EXPECT_EQ(r.getCurrentProgress(), 0);
    EXPECT_EQ(r.remainFiles, 2);
    EXPECT_EQ(r.currProgOverall, 309 - 103 * 2);
    EXPECT_EQ(r.shown.back(), "done");
}

// The amounts go to doProgress() in turn; the last three numbers are the state expected
// afterwards.
struct Overshoot {
    int files, budget;
    std::vector<int> amounts;
    int current, remain, overall;
};

class ProgressReporterOvershoot : public ::testing::TestWithParam<Overshoot> {};

// One step can close several sources: with 3 sources of 10, a single 25 spends two budgets and
// leaves 5 on the third, with 1 source remaining. The overall count keeps the full sum.
TEST_P(ProgressReporterOvershoot, ExcessCountsForTheNextSource)
{
    const Overshoot& c = GetParam();
    RecordingReporter r(c.files, c.budget);
    for (int amount : c.amounts)
        r.doProgress(amount, "m");
    EXPECT_EQ(r.getCurrentProgress(), c.current);
    EXPECT_EQ(r.remainFiles, c.remain);
    EXPECT_EQ(r.currProgOverall, c.overall);
}

INSTANTIATE_TEST_SUITE_P(Cases, ProgressReporterOvershoot,
                         ::testing::Values(Overshoot{2, 103, {100, 5}, 2, 1, 105},
                                           Overshoot{2, 103, {103, 103}, 0, 0, 206},
                                           Overshoot{3, 10, {25}, 5, 1, 25}));

TEST(TextProgress, PrintsADotAndALineAndNeverAborts)
{
    // Captured standard error is no terminal, so dots are printed, one for each call whatever its
    // amount: 3 units give one dot and doFile() gives the other.
    TextProgress t(1, 103);
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    bool abortedByProgress = t.doProgress(3, "movie.avi - Starting encoding process");
    bool abortedByFile = t.doFile("movie.avi - Finishing encoding process");
    std::string err = ::testing::internal::GetCapturedStderr();
    std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_FALSE(abortedByProgress);
    EXPECT_FALSE(abortedByFile);
    EXPECT_EQ(err, "..");
    EXPECT_EQ(out, "movie.avi - Starting encoding process\nmovie.avi - Finishing encoding process\n");
    EXPECT_EQ(t.remainFiles, 0);
}

// Standard error on a raw pseudo-terminal of 70 columns while it lives.
class StderrOnTerminal {
public:
    StderrOnTerminal()
    {
        winsize size{};
        size.ws_row = 24;
        size.ws_col = 70;
        int slave = -1;
        // No destructor runs after this throw, but standard error has not been touched yet, so
        // there is nothing to put back.
        if (::openpty(&master_, &slave, nullptr, nullptr, &size) != 0)
            throw std::runtime_error("openpty failed");
        // Raw mode switches off output processing, so "\n" arrives as written and not as "\r\n".
        // The master is made non-blocking, or text() would hang once it had read everything.
        termios mode{};
        ::tcgetattr(slave, &mode);
        ::cfmakeraw(&mode);
        ::tcsetattr(slave, TCSANOW, &mode);
        ::fcntl(master_, F_SETFL, O_NONBLOCK);
        // Text buffered so far belongs to the old standard error and must go out before the
        // descriptor changes.
        std::fflush(stderr);
        // The copy keeps the old standard error open for the destructor. After dup2 descriptor 2
        // is the terminal, so the slave's first descriptor is no longer needed.
        saved_ = ::dup(STDERR_FILENO);
        ::dup2(slave, STDERR_FILENO);
        ::close(slave);
    }
    ~StderrOnTerminal()
    {
        // Flushed before the switch, so that leftover text goes to the terminal and not to the
        // restored standard error.
        std::fflush(stderr);
        ::dup2(saved_, STDERR_FILENO);
        ::close(saved_);
        ::close(master_);
    }
    // What reached the terminal so far.
    std::string text()
    {
        char buffer[4096];
        ssize_t n;
        // Ends when read() fails because nothing is waiting. Bytes once read are gone from the
        // terminal, so text_ collects them across calls.
        while ((n = ::read(master_, buffer, sizeof buffer)) > 0)
            text_.append(buffer, static_cast<std::size_t>(n));
        return text_;
    }

private:
    int master_ = -1;
    int saved_ = -1;
    std::string text_;
};

// The second source's name itself contains " - ", so name and message have to be parted at the
// last separator, not the first.
TEST(TextProgress, OnATerminalEachSourceGetsItsOwnLine)
{
    // Declared outside the block so that the checks run after standard error is restored. Inside
    // it, t ends before the terminal is read, so what it writes at its end is included, and the
    // read comes before the terminal is closed.
    std::string screen, out;
    {
        StderrOnTerminal terminal;
        ::testing::internal::CaptureStdout();
        {
            TextProgress t(2, 10);
            t.doProgress(4, "first.mkv - Starting encoding process");
            t.doProgress(8, "first.mkv - Writing video file");  // the budget is spent: 100 %
            t.doProgress(1, "first.mkv - Generating header");   // a step beyond it
            t.doProgress(5, "second clip - part 2.mp4 - Starting encoding process");
        }
        out = ::testing::internal::GetCapturedStdout();
        screen = terminal.text();
    }
    // The messages stay plain lines on standard output.
    EXPECT_EQ(out, "first.mkv - Starting encoding process\nfirst.mkv - Writing video file\n"
                   "first.mkv - Generating header\nsecond clip - part 2.mp4 - Starting encoding process\n");
    // Back to the first column, then clear to the end of the line, so that a shorter text leaves
    // nothing of a longer one.
    const std::string erase = "\r\033[K";
    // Each source's line is redrawn in place and left as it ended.
    EXPECT_NE(screen.find(erase + "first.mkv  40%  0:00 elapsed, 0:00 left"), std::string::npos) << screen;
    // 4 + 8 = 12 of 10 units is shown as 100%, not 120%. The times read 0:00 as long as the steps
    // follow each other within a second.
    EXPECT_NE(screen.find(erase + "first.mkv  100%  0:00 elapsed, 0:00 left\n"), std::string::npos) << screen;
    // The excess of the first source counts for the second: 2 + 1 + 5 of 10.
    EXPECT_NE(screen.find(erase + "second clip - part 2.mp4  80%  0:00 elapsed, 0:00 left\n"), std::string::npos)
        << screen;
    EXPECT_EQ(screen.find(".."), std::string::npos) << "no dots on a terminal: " << screen;
}

}  // namespace

