// `ruvix --dpg --jobs=N`: several sources encoded at once, each by a ruvix of
// its own. Every source gets its DPG file once, its log stays in one piece,
// a failed source fails alone, and an interrupt stops everything and leaves
// nothing behind: no file, no temporary file, no process.
#include "app/ParallelJobs.h"
#include "common/MediaFixtures.h"
#include "common/TestEnv.h"
#include "e2e/DpgCheck.h"
#include "e2e/RunningRuvix.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using dpgcheck::listFolder;
using testenv::TempDir;
using e2e::JobSetup;
using namespace std::chrono_literals;

namespace {

// ruvix started in a process group of its own (so that the test can signal
// the group as a terminal's Ctrl-C does), watched with every process below it.
class Launched : public e2e::RunningRuvix {
public:
    Launched(const std::vector<std::string>& args, const JobSetup& setup, const TempDir& logs)
        : RunningRuvix(args, {setup.env(), RLIM_INFINITY, true}, logs)
    {
    }

    // Every process below ruvix now, as pid → command name; all are
    // remembered, and its own children (the jobs) apart.
    std::map<pid_t, std::string> descendants()
    {
        std::map<pid_t, std::string> found;
        std::function<void(pid_t)> walk = [&](pid_t parent) {
            for (const dpgcheck::Process& child : dpgcheck::childrenOf(parent)) {
                if (child.state == "Z")
                    continue;
                found[child.pid] = child.comm;
                // A job runs "ruvix --dpg SOURCE"; the leak checker of a
                // sanitizer build clones ruvix itself, with ruvix's own arguments.
                if (parent == pid()) {
                    const std::string args = testenv::readFile("/proc/" + std::to_string(child.pid) + "/cmdline");
                    if (args.find("--dpg") != std::string::npos && args.find("--jobs=") == std::string::npos)
                        jobs_.insert(child.pid);
                }
                walk(child.pid);
            }
        };
        walk(pid());
        for (const auto& entry : found)
            seen_.insert(entry.first);
        return found;
    }
    const std::set<pid_t>& seenPids() const { return seen_; }
    // The children of ruvix seen so far, and how many of them run now.
    std::size_t jobsSeen() const { return jobs_.size(); }
    std::size_t jobsRunning(const std::map<pid_t, std::string>& now) const
    {
        return static_cast<std::size_t>(
            std::count_if(now.begin(), now.end(), [&](const auto& p) { return jobs_.count(p.first) > 0; }));
    }

    // Looks at the processes below ruvix until `enough` says so; false when
    // ruvix ends first or time runs out.
    bool watchUntil(const std::function<bool(const std::map<pid_t, std::string>&)>& enough,
                    std::chrono::seconds limit)
    {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            if (enough(descendants()))
                return true;
            if (ended())
                return false;
            std::this_thread::sleep_for(20ms);
        }
        return false;
    }

private:
    std::set<pid_t> seen_;
    std::set<pid_t> jobs_;
};

// The mencoders that have opened their files in the temporary folder.
std::size_t encodersAtWork(const std::map<pid_t, std::string>& processes, const JobSetup& setup)
{
    return static_cast<std::size_t>(std::count_if(processes.begin(), processes.end(), [&](const auto& p) {
        return p.second == "mencoder" && testenv::holdsOpenBelow(p.first, setup.tmp.path());
    }));
}

// A log line without the progress dots written before it.
std::string withoutDots(const std::string& line)
{
    return line.substr(std::min(line.find_first_not_of('.'), line.size()));
}

// Checks that every log line naming a source comes in that source's block,
// which begins with the line naming the source alone; returns the source
// whose block holds each line (empty before the first block).
std::vector<std::string> blockOwners(const std::vector<std::string>& log, const std::vector<std::string>& sources)
{
    std::vector<std::string> owners;
    std::string current;
    for (const std::string& raw : log) {
        const std::string line = withoutDots(raw);
        if (std::find(sources.begin(), sources.end(), line) != sources.end())
            current = line;
        for (const std::string& source : sources) {
            if (line.find(source) != std::string::npos) {
                EXPECT_EQ(current, source) << "out of its block: " << line;
            }
        }
        owners.push_back(current);
    }
    return owners;
}

std::vector<std::string> errorLines(const std::string& text)
{
    std::vector<std::string> found;
    for (const std::string& line : testenv::lines(text))
        if (std::size_t at = line.find("ERROR"); at != std::string::npos)
            found.push_back(line.substr(at));
    return found;
}

}  // namespace

// The values --jobs= takes: a whole number from 1 up, or "auto" (as many jobs
// as fill the hardware threads at about 1.7 of them per source, at least
// one); anything else is refused.
TEST(ParallelJobs, JobsOptionValues)
{
    struct Case {
        std::string value;
        unsigned threads;
        std::optional<int> jobs;
    };
    const std::vector<Case> cases = {
        {"1", 8, 1},         {"2", 8, 2},          {"16", 2, 16},         {"007", 2, 7},
        {"auto", 8, 5},      {"auto", 3, 2},       {"auto", 1, 1},        {"auto", 0, 1},
        {"auto", 2, 2},      {"auto", 4, 3},       {"auto", 16, 10},
        {"0", 8, {}},        {"-1", 8, {}},        {"+2", 8, {}},         {"", 8, {}},
        {"two", 8, {}},      {"2x", 8, {}},        {" 2", 8, {}},         {"2.5", 8, {}},
        {"AUTO", 8, {}},     {"99999999999", 8, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ParallelJobs::parse(c.value, c.threads), c.jobs) << '"' << c.value << "\" " << c.threads;

    // A refused value is a usage error of our own option: it says what is
    // wrong with the value, encodes nothing and ends with status 2.
    for (const std::string value : {"0", "-1", "abc", "", "99999999999"}) {
        JobSetup setup;
        TempDir dir;
        const std::string clip = fixtures::clip(dir.path(), "clip.mkv", 1);
        auto r = testenv::runRuvix({"--dpg", "--jobs=" + value, clip}, {"HOME=" + setup.home.path()});
        EXPECT_EQ(r.status, 2) << value << "\n" << r.err;
        EXPECT_NE(r.err.find("ERROR: The value of --jobs must be a whole number from 1 up, or \"auto\"; \"" + value +
                             "\" is not.\n"),
                  std::string::npos)
            << r.err;
        EXPECT_EQ(r.err.find("Usage:"), std::string::npos) << r.err;
        EXPECT_EQ(listFolder(dir.path()), std::vector<std::string>{"clip.mkv"});
    }
}

// "auto" counts the cores the process may run on (taskset, a container's
// share), not all the machine has.
TEST(ParallelJobs, AutoCountsTheCoresOfTheAffinity)
{
    cpu_set_t all;
    ASSERT_EQ(::sched_getaffinity(0, sizeof all, &all), 0);
    EXPECT_EQ(ParallelJobs::usableThreads(), static_cast<unsigned>(CPU_COUNT(&all)));
    int first = 0;
    while (!CPU_ISSET(first, &all))
        ++first;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    ASSERT_EQ(::sched_setaffinity(0, sizeof one, &one), 0);
    const unsigned usable = ParallelJobs::usableThreads();
    ASSERT_EQ(::sched_setaffinity(0, sizeof all, &all), 0);
    EXPECT_EQ(usable, 1u);
}

// Four sources, two at a time: never more than two ruvix children, each
// source encoded once into a valid DPG file, each log in one piece, and a
// "." per finished source instead of the children's own progress.
TEST(ParallelJobs, EverySourceEncodedOnceWithItsLogInOnePiece)
{
    TempDir dir;
    std::vector<std::string> sources;
    for (const std::string name : {"alpha", "bravo", "charlie", "delta"})
        sources.push_back(fixtures::clip(dir.path(), name + ".mkv", 1));
    JobSetup setup;
    TempDir logs;
    std::vector<std::string> args = {"--dpg", "--jobs=2"};
    args.insert(args.end(), sources.begin(), sources.end());
    Launched ruvix(args, setup, logs);
    std::size_t most = 0;
    ruvix.watchUntil(
        [&](const auto& now) {
            most = std::max(most, ruvix.jobsRunning(now));
            return false;
        },
        120s);
    ASSERT_EQ(ruvix.wait(10s), 0) << ruvix.err();
    EXPECT_EQ(most, 2u);
    EXPECT_EQ(ruvix.jobsSeen(), 4u);

    dpgcheck::Expect expect;
    expect.seconds = 1.0;
    for (const std::string name : {"alpha", "bravo", "charlie", "delta"})
        dpgcheck::check(dir.file(name + ".dpg"), expect);
    EXPECT_EQ(listFolder(dir.path()),
              (std::vector<std::string>{"alpha.dpg", "alpha.mkv", "bravo.dpg", "bravo.mkv", "charlie.dpg",
                                        "charlie.mkv", "delta.dpg", "delta.mkv"}));
    EXPECT_EQ(listFolder(setup.tmp.path()), std::vector<std::string>{});

    const std::vector<std::string> log = testenv::lines(ruvix.err());
    blockOwners(log, sources);
    for (const std::string& source : sources)
        EXPECT_EQ(std::count_if(log.begin(), log.end(), [&](const std::string& l) { return withoutDots(l) == source; }),
                  1)
            << source << "\n" << ruvix.err();
    std::size_t dots = 0;
    for (const std::string& line : log)
        dots += line.size() - withoutDots(line).size();
    EXPECT_EQ(dots, 4u) << ruvix.err();
    EXPECT_EQ(errorLines(ruvix.err()), std::vector<std::string>{});
}

// A source that is no media fails alone: the others are encoded, the status
// is 1, and the failure's ERROR line is in the block of its source.
TEST(ParallelJobs, FailedSourceFailsAlone)
{
    TempDir dir;
    const std::string good1 = fixtures::clip(dir.path(), "good1.mkv", 1);
    const std::string bad = dir.file("notes.mkv");
    testenv::writeFile(bad, "these are no moving pictures\n");
    const std::string good2 = fixtures::clip(dir.path(), "good2.mkv", 1);
    JobSetup setup;
    TempDir logs;
    Launched ruvix({"--dpg", "--jobs=2", good1, bad, good2}, setup, logs);
    ASSERT_EQ(ruvix.wait(120s), 1) << ruvix.err();

    dpgcheck::Expect expect;
    expect.seconds = 1.0;
    dpgcheck::check(dir.file("good1.dpg"), expect);
    dpgcheck::check(dir.file("good2.dpg"), expect);
    EXPECT_EQ(listFolder(dir.path()),
              (std::vector<std::string>{"good1.dpg", "good1.mkv", "good2.dpg", "good2.mkv", "notes.mkv"}));
    EXPECT_EQ(listFolder(setup.tmp.path()), std::vector<std::string>{});

    const std::vector<std::string> log = testenv::lines(ruvix.err());
    const std::vector<std::string> owners = blockOwners(log, {good1, bad, good2});
    std::vector<std::string> errorOwners;
    // The ERROR line (its cause first; the player's words, "ERROR ON
    // MPLAYER" among them, follow as its details).
    for (std::size_t i = 0; i < log.size(); ++i)
        if (log[i].find("ERROR: ") != std::string::npos)
            errorOwners.push_back(owners[i]);
    EXPECT_EQ(errorOwners, std::vector<std::string>{bad}) << ruvix.err();
}

// SIGINT or SIGTERM to the program, or SIGINT to its whole process group as a
// terminal's Ctrl-C sends it, while two sources encode: everything stops, no
// third source starts, one ERROR line, the conventional status, and nothing is
// left: no file beside the sources, no temporary file, no process.
TEST(ParallelJobs, InterruptStopsEverythingAndLeavesNothing)
{
    TempDir dir;
    std::vector<std::string> sources;
    for (const std::string name : {"one", "two", "three"})
        sources.push_back(fixtures::clip(dir.path(), name + ".mkv", 20));
    const std::vector<std::string> clips = listFolder(dir.path());

    struct Case {
        int signal;
        bool toGroup;
        bool twice = false;  // an impatient user: the children still clean up
    };
    for (const Case& c : {Case{SIGINT, false}, Case{SIGTERM, false}, Case{SIGINT, true}, Case{SIGTERM, false, true}}) {
        SCOPED_TRACE(std::string(strsignal(c.signal)) + (c.toGroup ? " to the group" : " to the program") +
                     (c.twice ? ", twice" : ""));
        JobSetup setup("dpg_quality = doublepass\n");
        TempDir logs;
        std::vector<std::string> args = {"--dpg", "--jobs=2"};
        args.insert(args.end(), sources.begin(), sources.end());
        Launched ruvix(args, setup, logs);
        // Both children are encoding: each has its mencoder at work on its files.
        ASSERT_TRUE(ruvix.watchUntil(
            [&](const auto& now) { return ruvix.jobsRunning(now) == 2 && encodersAtWork(now, setup) >= 2; }, 120s))
            << ruvix.err();
        ::kill(c.toGroup ? -ruvix.pid() : ruvix.pid(), c.signal);
        if (c.twice) {
            std::this_thread::sleep_for(50ms);
            ::kill(ruvix.pid(), c.signal);
        }
        EXPECT_EQ(ruvix.wait(30s), 128 + c.signal) << ruvix.err();

        EXPECT_EQ(errorLines(ruvix.err() + ruvix.out()), std::vector<std::string>{"ERROR: Process aborted by user."})
            << ruvix.err();
        EXPECT_EQ(ruvix.err().find(sources[2]), std::string::npos) << "no third source started\n" << ruvix.err();
        EXPECT_EQ(ruvix.jobsSeen(), 2u);
        EXPECT_EQ(listFolder(dir.path()), clips);
        EXPECT_EQ(listFolder(setup.tmp.path()), std::vector<std::string>{});
        EXPECT_EQ(e2e::survivors(ruvix.seenPids(), 3s), std::vector<pid_t>{});
    }
}

// Killed hard (as the out-of-memory killer does), the parent cannot tell its
// jobs anything: each still hears of its end (SIGTERM), stops its tools and
// removes its files.
TEST(ParallelJobs, JobsOfAParentKilledHardCleanUp)
{
    TempDir dir;
    std::vector<std::string> sources;
    for (const std::string name : {"one", "two"})
        sources.push_back(fixtures::clip(dir.path(), name + ".mkv", 20));
    const std::vector<std::string> clips = listFolder(dir.path());
    JobSetup setup("dpg_quality = doublepass\n");
    TempDir logs;
    Launched ruvix({"--dpg", "--jobs=2", sources[0], sources[1]}, setup, logs);
    ASSERT_TRUE(ruvix.watchUntil(
        [&](const auto& now) { return ruvix.jobsRunning(now) == 2 && encodersAtWork(now, setup) >= 2; }, 120s))
        << ruvix.err();
    ::kill(ruvix.pid(), SIGKILL);
    EXPECT_EQ(ruvix.wait(30s), 128 + SIGKILL);
    EXPECT_EQ(e2e::survivors(ruvix.seenPids(), 15s), std::vector<pid_t>{});
    EXPECT_EQ(listFolder(dir.path()), clips);
    EXPECT_EQ(listFolder(setup.tmp.path()), std::vector<std::string>{});
}

// A job killed from outside has not said why it ended: its block says that
// its source failed, the others go on, and the status is 1.
TEST(ParallelJobs, JobKilledFromOutsideFailsItsSource)
{
    TempDir dir;
    const std::string victim = fixtures::clip(dir.path(), "victim.mkv", 20);
    const std::string other = fixtures::clip(dir.path(), "other.mkv", 1);
    JobSetup setup("dpg_quality = doublepass\n");
    TempDir logs;
    Launched ruvix({"--dpg", "--jobs=2", victim, other}, setup, logs);
    pid_t job = 0;
    ASSERT_TRUE(ruvix.watchUntil(
        [&](const auto& now) {
            for (const auto& [pid, comm] : now) {
                const std::string cmdline = testenv::readFile("/proc/" + std::to_string(pid) + "/cmdline");
                if ((comm == "mencoder" || comm == "ffmpeg") && cmdline.find(victim) != std::string::npos)
                    for (const dpgcheck::Process& p : dpgcheck::childrenOf(ruvix.pid()))
                        if (testenv::readFile("/proc/" + std::to_string(p.pid) + "/cmdline").ends_with(victim + '\0'))
                            job = p.pid;
            }
            return job != 0;
        },
        120s))
        << ruvix.err();
    ::kill(job, SIGKILL);
    ASSERT_EQ(ruvix.wait(120s), 1) << ruvix.err();

    dpgcheck::Expect expect;
    expect.seconds = 1.0;
    dpgcheck::check(dir.file("other.dpg"), expect);
    EXPECT_FALSE(fs::exists(dir.file("victim.dpg")));
    const std::vector<std::string> log = testenv::lines(ruvix.err());
    const std::vector<std::string> owners = blockOwners(log, {victim, other});
    const std::string expected = "ERROR: The encoding of " + victim + " ended unexpectedly (status 137).";
    const auto at = std::find(log.begin(), log.end(), expected);
    ASSERT_NE(at, log.end()) << ruvix.err();
    EXPECT_EQ(owners[static_cast<std::size_t>(at - log.begin())], victim);
    EXPECT_EQ(errorLines(ruvix.err()), std::vector<std::string>{expected});
}
