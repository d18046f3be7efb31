#include "app/ParallelJobs.h"

#include "core/ChildProcess.h"
#include "core/Interrupts.h"
#include "core/Log.h"
#include "core/RuvixError.h"
#include "core/Text.h"
#include "core/TextLines.h"
#include "core/Tools.h"
#include "core/Translate.h"
#include "encoder/TextProgress.h"

#include <algorithm>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string_view>
#include <thread>

#include <sched.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace ParallelJobs {

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// How often the children are looked at (their output read, their end noticed).
constexpr auto kPollInterval = 50ms;
// How often the status line's clock moves on when nothing else changes.
constexpr auto kRedrawInterval = 250ms;

struct Job {
    std::string source;
    std::unique_ptr<ChildProcess> process;
};

// The job's progress on standard error: one self-rewriting status line on a
// terminal, otherwise a "." per finished source.
class Progress {
public:
    explicit Progress(std::size_t total) : total_(total), terminal_(::isatty(STDERR_FILENO) == 1) {}
    ~Progress()
    {
        if (terminal_)
            Log::endStatusLine();
    }
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    void update(std::size_t running, std::size_t done, std::size_t failed)
    {
        if (!terminal_)
            return;
        const std::string text =
            formatN(tr("%s running, %s of %s done, %s failed, %s elapsed"),
                    {std::to_string(running), std::to_string(done), std::to_string(total_), std::to_string(failed),
                     TextProgress::clockText(std::chrono::duration<double>(Clock::now() - start_).count())});
        if (text == shown_ && Clock::now() - lastDraw_ < kRedrawInterval)
            return;
        shown_ = text;
        lastDraw_ = Clock::now();
        Log::showStatusLine(TextProgress::fitToTerminal(text));
    }

    void sourceEnded()
    {
        if (terminal_)
            return;
        std::fputc('.', stderr);
        std::fflush(stderr);
    }

private:
    std::size_t total_;
    bool terminal_;
    Clock::time_point start_ = Clock::now();
    Clock::time_point lastDraw_;
    std::string shown_;
};

std::string abortLine()
{
    return tr("ERROR") + ": " + tr("Process aborted by user.");
}

// The child's log as it is printed: after an interrupt the parent says once
// that the job was aborted, so the children's own lines saying so go.
std::string blockOf(const Job& job, const std::string& output, int status)
{
    std::string block;
    bool hasError = false;
    const std::string errorPrefix = tr("ERROR") + ": ";
    for (std::string_view line : TextLines::split(output)) {
        if (Interrupts::caught() && line == abortLine())
            continue;
        hasError = hasError || line.starts_with(errorPrefix);
        block += line;
        block += '\n';
    }
    // A child that did not end by itself (killed by someone else, say) has not
    // told why: the block says at least that its source failed.
    if (status != 0 && !hasError && !Interrupts::caught())
        block += errorPrefix +
                 formatN(tr("The encoding of %s ended unexpectedly (status %s)."),
                         {job.source, std::to_string(status)}) +
                 '\n';
    // The child has logged valid text already; only a line cut short by its end may need mending.
    return Text::Decode(block);
}

}  // namespace

std::optional<int> parse(const std::string& value, unsigned hardwareThreads)
{
    if (value == "auto")
        return autoJobs(hardwareThreads);
    if (value.empty() || value.front() < '0' || value.front() > '9')
        return std::nullopt;
    int jobs = 0;
    const char* end = value.data() + value.size();
    auto [stop, error] = std::from_chars(value.data(), end, jobs);
    if (error != std::errc() || stop != end || jobs < 1)
        return std::nullopt;
    return jobs;
}

int autoJobs(unsigned hardwareThreads)
{
    // One source alone keeps about 1.7 cores busy, small or large: the
    // encoder works on one core, the decoder (frame threads on HD, the sound
    // beside the pictures) and the sound's encoder on most of another, and
    // the probe and the frame grab overlap them (bench/README.md, the jobs
    // section of bench/encode_bench.py). So a core count divided by 1.7,
    // rounded up, fills the cores: 2 jobs on 2 cores (one more waits behind
    // them for a core and gains nothing measurable), 5 on 8, where one job
    // per core would ask for 13-14 cores' work at once and hold 8 sources'
    // memory (about 130 MB each) for no more throughput.
    constexpr int kTenthsOfACorePerSource = 17;
    const long long cores = hardwareThreads;
    return static_cast<int>(std::max(1LL, (cores * 10 + kTenthsOfACorePerSource - 1) / kTenthsOfACorePerSource));
}

unsigned usableThreads()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
        return static_cast<unsigned>(CPU_COUNT(&set));
    return std::thread::hardware_concurrency();
}

int encode(const std::vector<Source>& sources, int jobs)
{
    // The program itself, found once: every source is encoded by the same build.
    std::error_code ec;
    const std::string program = fs::read_symlink("/proc/self/exe", ec).string();
    if (ec || program.empty())
        throw RuvixError(format1(tr("Cannot start %s."), "/proc/self/exe"));
    ChildProcess::Launch launch;
    launch.errorOnly = true;  // the log; the child's step messages are progress, shown here instead
    launch.environment = {std::string(Tools::kJobChildVariable) + "=1"};
    // Should we be killed hard (the out-of-memory killer), each child still
    // stops its tools and removes its files.
    launch.parentDeathSignal = SIGTERM;
    // Each child bounds its own tools; the program itself gets no limit.
    launch.memoryLimit = 0;

    Progress progress(sources.size());
    std::vector<Job> running;
    std::size_t next = 0;
    std::size_t done = 0;
    std::size_t failed = 0;
    const std::size_t limit = static_cast<std::size_t>(std::max(1, jobs));
    for (;;) {
        for (auto job = running.begin(); job != running.end();) {
            const std::optional<int> status = job->process->tryWait();
            if (!status) {
                ++job;
                continue;
            }
            const std::string block = blockOf(*job, job->process->readAll(), *status);
            if (*status == 0)
                ++done;
            else if (!Interrupts::caught())
                ++failed;
            Log::debugLines(block);
            progress.sourceEnded();
            job = running.erase(job);
        }
        // After an interrupt no new source starts; the running ones are told
        // to stop by the signal watcher and are waited for.
        while (!Interrupts::caught() && running.size() < limit && next < sources.size()) {
            const std::string& source = sources[next++].text();
            try {
                running.push_back({source, std::make_unique<ChildProcess>(
                                               std::vector<std::string>{program, "--dpg", source}, launch)});
            } catch (const std::exception& e) {
                if (Interrupts::caught())
                    break;
                Log::debugLines(Text::Decode(source + "\n" + tr("ERROR") + ": " + firstDetail(e) + "\n"));
                ++failed;
                progress.sourceEnded();
            }
        }
        progress.update(running.size(), done, failed);
        if (running.empty())
            break;  // every source has ended, or none starts any more
        std::this_thread::sleep_for(kPollInterval);
    }
    return failed > 0 ? 1 : 0;
}

}  // namespace ParallelJobs
