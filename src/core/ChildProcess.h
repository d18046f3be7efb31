#pragma once
// One outside tool run as a child process: an argument vector (never a shell),
// standard error merged into standard output (or, when asked, standard error
// alone, its standard output thrown away), standard input a pipe that gets
// nothing, its own working folder when asked. Safe to use from worker threads;
// terminate() may be called from another thread while one reads.

#include <atomic>
#include <csignal>
#include <memory>
#include <optional>
#include <string>
#include <vector>

typedef struct _GSubprocess GSubprocess;

class ChildProcess {
public:
    // Starts the tool; throws RuvixError when it cannot be started. With
    // feedInput the caller writes the tool's standard input (inputFd) and
    // closes it (closeInput); otherwise the tool gets nothing there.
    explicit ChildProcess(const std::vector<std::string>& args, const std::string& workingFolder = {},
                          bool feedInput = false);
    // Room for the decoders of 4K and HEVC sources many times over (ffmpeg
    // decoding and scaling a 4K HEVC 10-bit source takes about a tenth of it),
    // far below what a runaway subtitle renderer grows to.
    static constexpr unsigned long long kToolMemoryLimit = 3ULL << 30;
    // How long a tool told to stop has before it is killed.
    static constexpr int kStopGraceMs = 3000;
    struct Launch {
        std::string workingFolder;
        bool feedInput = false;
        // Read the standard error alone and throw the standard output away.
        bool errorOnly = false;
        // "NAME=value" entries added to the environment the tool inherits.
        std::vector<std::string> environment;
        // A descriptor that becomes the tool's standard input (instead of a
        // pipe from us) or standard output (its standard error is then read).
        // The call takes it over: it is closed in this process whatever happens.
        int inputFrom = -1;
        int outputTo = -1;
        // A descriptor that becomes the tool's descriptor 3: a second output
        // (ffmpeg's "pipe:3"). Taken over as the two above.
        int thirdOutput = -1;
        // The signal the tool gets when this process ends, however it ends
        // (killed hard included). A tool dies at once; a child that cleans up
        // after itself (a ruvix encoding one source) is asked with SIGTERM.
        int parentDeathSignal = SIGKILL;
        // The most private writable memory (heap, thread stacks) the tool may
        // take, in bytes; 0 for no limit. A tool that reaches it fails to
        // allocate and ends instead of taking the machine's memory.
        unsigned long long memoryLimit = kToolMemoryLimit;
    };
    ChildProcess(const std::vector<std::string>& args, const Launch& launch);
    ~ChildProcess();  // a tool still running is killed and reaped
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // The next line of output without its ending; a carriage return, a line
    // feed or both end a line. Empty optional at the end of the output.
    std::optional<std::string> readLine();
    // The rest of the output.
    std::string readAll();
    // Waits for the end; the exit status (128 + signal when killed).
    int wait();
    // Never waits: takes in the output that has arrived and, once the tool has
    // ended and all its output is in, answers its exit status (readAll() then
    // gives the whole output at once). None while the tool runs. For a thread
    // that must keep answering, such as the window's, polling now and then.
    std::optional<int> tryWait();
    // Sends the termination signal (and SIGCONT, so that a stopped tool
    // hears it); a tool that has not ended kStopGraceMs later is killed.
    void terminate();
    // Sends SIGKILL (a tool that does not end when told to).
    void kill();
    // Sends the termination signal (or with kill, SIGKILL) to every tool that
    // runs. Safe from any thread.
    static void terminateAll(bool kill);
    // Signal that ended the tool, 0 when it exited normally (valid after wait()).
    int termSignal() const { return signal_; }
    // The signal that ended the tool when it came from elsewhere (no stop was
    // asked of it here), else 0 (valid after wait()).
    int outsideSignal() const;
    // Whether the tool is stopped (SIGSTOP, or held by a debugger) right now.
    bool isStopped() const;
    // The kernel function the tool waits in ("pipe_read", ...), empty when it
    // runs or the kernel does not tell.
    std::string waitingIn() const;
    int pid() const { return pid_; }
    // The writing end of the tool's standard input (-1 once closed or when not fed).
    int inputFd() const;
    // Ends the tool's standard input: it sees the end of its data.
    void closeInput();

private:
    bool fill(bool block = true);
    GSubprocess* proc_ = nullptr;
    bool errorOnly_ = false;
    std::string buffer_;
    std::size_t pos_ = 0;
    bool eof_ = false;
    bool pendingCR_ = false;
    bool waited_ = false;
    int status_ = 0;
    int signal_ = 0;
    int pid_ = 0;
    std::atomic<bool> sentTerm_{false};
    std::atomic<bool> sentKill_{false};
};

// "ERROR ON <TOOL>", two line feeds and the tool's whole output; for a tool
// ended by a signal, a line naming the signal before the output.
std::string toolErrorMessage(const std::string& tool, const std::string& output, int signal = 0);

// Runs a tool to its end and returns its whole output; a non-zero exit status
// throws RuvixError(toolErrorMessage(tool, output)). tool is "MPLAYER", "SOX", ...
std::string runTool(const std::vector<std::string>& args, const std::string& tool,
                    const std::string& workingFolder = {});
