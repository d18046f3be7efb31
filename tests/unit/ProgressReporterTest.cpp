#include "encoder/ProgressReporter.h"
#include "encoder/TextProgress.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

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

struct Overshoot {
    int files, budget;
    std::vector<int> amounts;
    int current, remain, overall;
};

class ProgressReporterOvershoot : public ::testing::TestWithParam<Overshoot> {};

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
    TextProgress t(nullptr, 1, 103);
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

}  // namespace
