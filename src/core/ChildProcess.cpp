#include "core/ChildProcess.h"

#include "core/AsciiCase.h"

#include "core/Interrupts.h"
#include "core/ProgressWatchdog.h"
#include "core/RuvixError.h"
#include "core/Translate.h"

#include <gio/gio.h>
#include <gio/gunixoutputstream.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <filesystem>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// Every tool that runs, so that an interrupt can stop them all. A tool is
// entered under the lock right after its start and leaves before its handle
// goes, so no signal ever reaches a reused process number.
// Never destroyed: a signal may still come while the process ends.
std::mutex& runningLock = *new std::mutex;
std::set<GSubprocess*>& running = *new std::set<GSubprocess*>;

// Tools told to stop, and when they are killed if they have not ended by
// then. Guarded by runningLock; a tool leaves when its handle goes.
struct PendingKill {
    GSubprocess* proc;
    std::atomic<bool>* killed;  // the tool's own note of it
    std::chrono::steady_clock::time_point at;
};
std::vector<PendingKill>& pendingKills = *new std::vector<PendingKill>;
std::condition_variable& pendingChanged = *new std::condition_variable;

// Whether the thread that kills late tools runs. Guarded by runningLock.
bool killerRuns = false;

// Kills each tool whose grace has passed. A thread of its own, started when a
// stop is asked and ended once no tool waits for its kill (no thread outlives
// the work that needed it): whoever waits for a tool's end (a reader, a join)
// needs nothing of its own to bound the wait.
void killLate()
{
    std::unique_lock<std::mutex> guard(runningLock);
    for (;;) {
        if (pendingKills.empty()) {
            killerRuns = false;
            return;
        }
        const auto now = std::chrono::steady_clock::now();
        auto first = std::min_element(pendingKills.begin(), pendingKills.end(),
                                      [](const PendingKill& a, const PendingKill& b) { return a.at < b.at; });
        if (now < first->at) {
            // A copy: the list may grow (and move) while the lock is let go.
            const std::chrono::steady_clock::time_point until = first->at;
            pendingChanged.wait_until(guard, until);
            continue;
        }
        // Only tools not reaped yet get the signal (GLib sends none after the end).
        *first->killed = true;
        g_subprocess_send_signal(first->proc, SIGKILL);
        pendingKills.erase(first);
    }
}

// Under runningLock: proc is killed after the grace unless it ends first.
void killAfterGrace(GSubprocess* proc, std::atomic<bool>& killed)
{
    if (!killerRuns) {
        std::thread(killLate).detach();
        killerRuns = true;
    }
    const auto at = std::chrono::steady_clock::now() + std::chrono::milliseconds(ChildProcess::kStopGraceMs);
    for (const PendingKill& pending : pendingKills)
        if (pending.proc == proc)
            return;  // the first request's grace stands
    pendingKills.push_back({proc, &killed, at});
    pendingChanged.notify_all();
}

struct ChildSetup {
    pid_t parent;
    int deathSignal;
    unsigned long long memoryLimit;
};

// In the child, between fork and exec: the tool hears of our end even when we
// are killed hard, and gets the default SIGPIPE back (ours is ignored).
void childSetup(gpointer data)
{
    const auto* setup = static_cast<const ChildSetup*>(data);
    ::prctl(PR_SET_PDEATHSIG, setup->deathSignal);
    if (::getppid() != setup->parent)
        ::_exit(127);  // the parent is already gone
    if (setup->memoryLimit > 0) {
        // Private writable memory only: what a tool reserves without using
        // (thread arenas) does not count, so the limit holds on any number of cores.
        struct rlimit limit {};
        limit.rlim_cur = limit.rlim_max = static_cast<rlim_t>(setup->memoryLimit);
        ::setrlimit(RLIMIT_DATA, &limit);
    }
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    ::sigaction(SIGPIPE, &action, nullptr);
}

ChildProcess::Launch launchFor(const std::string& workingFolder, bool feedInput)
{
    ChildProcess::Launch launch;
    launch.workingFolder = workingFolder;
    launch.feedInput = feedInput;
    return launch;
}

}  // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& args, const std::string& workingFolder,
                           bool feedInput)
    : ChildProcess(args, launchFor(workingFolder, feedInput))
{
}

ChildProcess::ChildProcess(const std::vector<std::string>& args, const Launch& launch)
    : errorOnly_(launch.errorOnly || launch.outputTo >= 0)
{
    // Descriptors handed over are ours to close, on every way out.
    struct Handed {
        int fd;
        ~Handed()
        {
            if (fd >= 0)
                ::close(fd);
        }
    } input{launch.inputFrom}, output{launch.outputTo}, third{launch.thirdOutput};
    const std::string& workingFolder = launch.workingFolder;
    if (args.empty() || args.front().empty())
        throw RuvixError(tr("Cannot start a tool without a program name."));
    std::vector<const gchar*> argv;
    argv.reserve(args.size() + 1);
    for (const std::string& a : args)
        argv.push_back(a.c_str());
    argv.push_back(nullptr);

    int streams = launch.outputTo >= 0 ? G_SUBPROCESS_FLAGS_STDERR_PIPE
                  : launch.errorOnly   ? G_SUBPROCESS_FLAGS_STDOUT_SILENCE | G_SUBPROCESS_FLAGS_STDERR_PIPE
                                       : G_SUBPROCESS_FLAGS_STDOUT_PIPE | G_SUBPROCESS_FLAGS_STDERR_MERGE;
    if (launch.inputFrom < 0)
        streams |= G_SUBPROCESS_FLAGS_STDIN_PIPE;
    GSubprocessLauncher* launcher = g_subprocess_launcher_new(static_cast<GSubprocessFlags>(streams));
    if (input.fd >= 0) {
        g_subprocess_launcher_take_stdin_fd(launcher, input.fd);
        input.fd = -1;
    }
    if (output.fd >= 0) {
        g_subprocess_launcher_take_stdout_fd(launcher, output.fd);
        output.fd = -1;
    }
    if (third.fd >= 0) {
        g_subprocess_launcher_take_fd(launcher, third.fd, 3);
        third.fd = -1;
    }
    if (!workingFolder.empty())
        g_subprocess_launcher_set_cwd(launcher, workingFolder.c_str());
    for (const std::string& entry : launch.environment) {
        const std::size_t equals = entry.find('=');
        if (equals != std::string::npos)
            g_subprocess_launcher_setenv(launcher, entry.substr(0, equals).c_str(), entry.c_str() + equals + 1,
                                         TRUE);
    }
    // Read in the forked child, before this constructor returns.
    const ChildSetup setup{::getpid(), launch.parentDeathSignal, launch.memoryLimit};
    g_subprocess_launcher_set_child_setup(launcher, childSetup, const_cast<ChildSetup*>(&setup), nullptr);
    GError* error = nullptr;
    {
        std::lock_guard<std::mutex> guard(runningLock);
        // After an interrupt no tool starts any more.
        if (Interrupts::caught()) {
            g_object_unref(launcher);
            throw RuvixError(tr("Process aborted by user."));
        }
        proc_ = g_subprocess_launcher_spawnv(launcher, argv.data(), &error);
        if (proc_)
            running.insert(proc_);
    }
    g_object_unref(launcher);
    if (!proc_) {
        std::string message = error ? error->message : format1(tr("Cannot start %s."), args.front());
        if (error)
            g_error_free(error);
        throw RuvixError(message);
    }
    if (const gchar* id = g_subprocess_get_identifier(proc_))
        pid_ = std::atoi(id);
    // Standard input is a pipe that receives nothing: closing our end at once
    // lets a tool that reads it see its end instead of waiting for ever.
    if (!launch.feedInput)
        closeInput();
}

int ChildProcess::inputFd() const
{
    GOutputStream* in = proc_ ? g_subprocess_get_stdin_pipe(proc_) : nullptr;
    if (!in || g_output_stream_is_closed(in) || !G_IS_UNIX_OUTPUT_STREAM(in))
        return -1;
    return g_unix_output_stream_get_fd(G_UNIX_OUTPUT_STREAM(in));
}

void ChildProcess::closeInput()
{
    if (GOutputStream* in = proc_ ? g_subprocess_get_stdin_pipe(proc_) : nullptr)
        g_output_stream_close(in, nullptr, nullptr);
}

ChildProcess::~ChildProcess()
{
    if (!proc_)
        return;
    if (!waited_) {
        g_subprocess_force_exit(proc_);
        g_subprocess_wait(proc_, nullptr, nullptr);
    }
    {
        std::lock_guard<std::mutex> guard(runningLock);
        running.erase(proc_);
        std::erase_if(pendingKills, [this](const PendingKill& pending) { return pending.proc == proc_; });
        pendingChanged.notify_all();  // the killer may end
    }
    g_object_unref(proc_);
}

bool ChildProcess::fill(bool block)
{
    if (eof_)
        return false;
    if (pos_ > 0) {
        buffer_.erase(0, pos_);
        pos_ = 0;
    }
    char chunk[65536];
    GInputStream* out = errorOnly_ ? g_subprocess_get_stderr_pipe(proc_) : g_subprocess_get_stdout_pipe(proc_);
    for (;;) {
        GError* error = nullptr;
        gssize n = block ? g_input_stream_read(out, chunk, sizeof chunk, nullptr, &error)
                         : g_pollable_input_stream_read_nonblocking(G_POLLABLE_INPUT_STREAM(out), chunk,
                                                                    sizeof chunk, nullptr, &error);
        if (n > 0) {
            buffer_.append(chunk, static_cast<std::size_t>(n));
            return true;
        }
        if (error) {
            bool interrupted = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
            bool nothingYet = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_WOULD_BLOCK);
            g_error_free(error);
            if (nothingYet)
                return false;  // the output goes on later
            if (interrupted)
                continue;
        }
        eof_ = true;
        return false;
    }
}

std::optional<std::string> ChildProcess::readLine()
{
    for (;;) {
        if (pendingCR_ && pos_ < buffer_.size()) {
            if (buffer_[pos_] == '\n')
                ++pos_;
            pendingCR_ = false;
        }
        std::size_t end = buffer_.find_first_of("\r\n", pos_);
        if (end != std::string::npos) {
            std::string line = buffer_.substr(pos_, end - pos_);
            pos_ = end + 1;
            if (buffer_[end] == '\r') {
                if (pos_ < buffer_.size()) {
                    if (buffer_[pos_] == '\n')
                        ++pos_;
                } else {
                    pendingCR_ = true;  // a line feed may follow in the next chunk
                }
            }
            return line;
        }
        if (!fill()) {
            if (pos_ < buffer_.size()) {
                std::string line = buffer_.substr(pos_);
                pos_ = buffer_.size();
                return line;
            }
            return std::nullopt;
        }
    }
}

std::string ChildProcess::readAll()
{
    // Read as text: every line ending becomes one line feed.
    std::string text;
    while (auto line = readLine()) {
        text += *line;
        text += '\n';
    }
    return text;
}

int ChildProcess::wait()
{
    if (!waited_) {
        g_subprocess_wait(proc_, nullptr, nullptr);
        waited_ = true;
        if (g_subprocess_get_if_exited(proc_)) {
            status_ = g_subprocess_get_exit_status(proc_);
        } else if (g_subprocess_get_if_signaled(proc_)) {
            signal_ = g_subprocess_get_term_sig(proc_);
            status_ = 128 + signal_;
        }
    }
    return status_;
}

std::optional<int> ChildProcess::tryWait()
{
    // A bounded helping per call, so that a tool that writes without pause
    // cannot keep the caller here.
    for (int chunks = 0; chunks < 16 && fill(false); ++chunks) {
    }
    if (!eof_)
        return std::nullopt;
    // GLib reaps the child in a thread of its own and forgets its identifier
    // then: without one, wait() returns at once.
    if (!waited_ && g_subprocess_get_identifier(proc_) != nullptr)
        return std::nullopt;
    return wait();
}

void ChildProcess::terminate()
{
    // Safe from any thread and after the end: GLib sends the signal only to a
    // child that has not been reaped yet.
    if (!proc_)
        return;
    sentTerm_ = true;
    g_subprocess_send_signal(proc_, SIGTERM);
    g_subprocess_send_signal(proc_, SIGCONT);
    std::lock_guard<std::mutex> guard(runningLock);
    killAfterGrace(proc_, sentKill_);
}

void ChildProcess::kill()
{
    if (!proc_)
        return;
    sentKill_ = true;
    g_subprocess_send_signal(proc_, SIGKILL);
}

void ChildProcess::terminateAll(bool kill)
{
    // The signal watcher kills what still runs after its own grace.
    std::lock_guard<std::mutex> guard(runningLock);
    for (GSubprocess* proc : running) {
        g_subprocess_send_signal(proc, kill ? SIGKILL : SIGTERM);
        g_subprocess_send_signal(proc, SIGCONT);
    }
}

namespace {

// The fields of /proc/PID/stat after the command name, which may hold blanks.
std::vector<std::string> statFields(int pid)
{
    std::vector<std::string> fields;
    if (pid <= 0)
        return fields;
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::size_t close = text.rfind(')');
    if (close == std::string::npos)
        return fields;
    std::istringstream rest(text.substr(close + 1));
    for (std::string field; rest >> field;)
        fields.push_back(field);
    return fields;
}

}  // namespace

int ChildProcess::outsideSignal() const
{
    if ((signal_ == SIGTERM && sentTerm_) || (signal_ == SIGKILL && sentKill_))
        return 0;
    return signal_;
}

bool ChildProcess::isStopped() const
{
    const std::vector<std::string> fields = statFields(pid_);
    return !fields.empty() && (fields[0] == "T" || fields[0] == "t");
}

std::string ChildProcess::waitingIn() const
{
    if (pid_ <= 0)
        return {};
    std::ifstream in("/proc/" + std::to_string(pid_) + "/wchan");
    std::string place;
    std::getline(in, place);
    return place == "0" ? std::string() : place;
}

std::string toolErrorMessage(const std::string& tool, const std::string& output, int signal)
{
    std::string message = "ERROR ON " + tool + "\n\n";
    if (signal > 0) {
        std::string name = asciiLower(tool);
        const char* abbreviation = ::sigabbrev_np(signal);
        message += formatN(tr("%s was ended by signal %s."),
                           {name, std::to_string(signal) + (abbreviation ? std::string(" (SIG") + abbreviation + ")"
                                                                          : std::string())}) +
                   "\n";
    }
    return message + output;
}

std::string runTool(const std::vector<std::string>& args, const std::string& tool,
                    const std::string& workingFolder)
{
    ChildProcess proc(args, workingFolder);
    std::string output = ProgressWatchdog::readAllWithin(proc, std::filesystem::path(args.front()).filename().string());
    if (proc.wait() != 0)
        throw RuvixError(toolErrorMessage(tool, output));
    return output;
}
