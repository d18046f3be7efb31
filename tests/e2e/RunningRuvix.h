#pragma once
// The program started as a process of its own, so that a test can signal it,
// limit it and watch the processes below it; and a private HOME for it.

#include "common/TestEnv.h"

#include <sys/resource.h>
#include <sys/types.h>

#include <chrono>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace e2e {

// A private HOME with a configuration file holding `general` (lines of the
// GENERAL section) and `more` (further "[SECTION]" and "key = value" lines),
// and a temporary folder of its own.
struct JobSetup {
    testenv::TempDir home;
    testenv::TempDir tmp;
    explicit JobSetup(const std::string& general = {}, const std::string& more = {});
    std::vector<std::string> env() const { return {"HOME=" + home.path()}; }
};

// ruvix started directly, without a display, its output going to files in
// `logs`. Killed (with its group, when it has one) if it still runs at the end.
class RunningRuvix {
public:
    struct Options {
        std::vector<std::string> env;           // "NAME=value" entries over the test's own environment
        rlim_t fileSizeLimit = RLIM_INFINITY;   // with SIGXFSZ ignored: writes beyond it fail as on a full disk
        bool ownGroup = false;                  // a process group of its own, to be signalled as Ctrl-C does
    };
    RunningRuvix(const std::vector<std::string>& args, const Options& options, const testenv::TempDir& logs);
    ~RunningRuvix();
    RunningRuvix(const RunningRuvix&) = delete;
    RunningRuvix& operator=(const RunningRuvix&) = delete;

    pid_t pid() const { return pid_; }
    // Whether it has ended (it is then reaped and its status kept).
    bool ended();
    // The exit status, 128 + signal when killed; -1 when it did not end in time.
    int wait(std::chrono::seconds limit);
    std::string out() const;
    std::string err() const;

    // Processes whose parent is ruvix, as pid and command name.
    std::vector<std::pair<pid_t, std::string>> children() const;
    // Waits until a child running `tool` shows up (with `folder`: until it holds
    // a file or pipe below that folder open); remembers every child seen.
    bool waitForChild(const std::string& tool, std::chrono::seconds limit, const std::string& folder = {});
    const std::set<pid_t>& seenChildren() const { return seen_; }

private:
    std::string out_, err_;
    bool ownGroup_ = false;
    pid_t pid_ = -1;
    bool waited_ = false;
    int status_ = -1;
    std::set<pid_t> seen_;
};

// True while a process runs (a zombie left to an init that does not reap counts as gone).
bool alive(pid_t pid);

// The processes of `pids` still running after at most `grace`.
std::vector<pid_t> survivors(const std::set<pid_t>& pids, std::chrono::seconds grace);

}  // namespace e2e
