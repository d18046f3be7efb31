/*
 * Starts ruvix with fork and execve, its environment rebuilt and its output sent to files, and
 * then follows it by polling rather than blocking. The polls of wait and waitForChild go through
 * ended, which reaps the process once and keeps its status for later calls and for the destructor.
 * Children seen on the way are collected by pid, so that survivors can look for them in /proc
 * after their parent is gone.
 */
#include "e2e/RunningRuvix.h"

#include "e2e/DpgCheck.h"

#include <csignal>
#include <filesystem>
#include <fstream>
#include <thread>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace e2e {

JobSetup::JobSetup(const std::string& general, const std::string& more)
{
    std::filesystem::create_directories(home.file(".config/ruvix"));
    // `general` follows the [GENERAL] heading directly, so its lines must come before any section
    // that `more` opens.
    testenv::writeFile(home.file(".config/ruvix/config.ini"),
                       "[GENERAL]\nother_temporary = " + tmp.path() + "\n" + general + more);
}

RunningRuvix::RunningRuvix(const std::vector<std::string>& args, const Options& options,
                           const testenv::TempDir& logs)
    : out_(logs.file("out.txt")), err_(logs.file("err.txt")), ownGroup_(options.ownGroup)
{
    std::vector<std::string> argv = {RUVIX_BINARY};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<std::string> env = {"DISPLAY=", "HOME=" + testenv::home()};
    // HOME and DISPLAY are left out of the copy because the list already holds its own entries for
    // them.
    for (char** e = environ; *e; ++e) {
        std::string entry = *e;
        std::string name = entry.substr(0, entry.find('='));
        if (name != "HOME" && name != "DISPLAY")
            env.push_back(entry);
    }
    for (const std::string& e : options.env) {
        // The name keeps its "=", so that an entry for PATH= replaces PATH=/bin but leaves PATHS=1
        // alone.
        std::string name = e.substr(0, e.find('=') + 1);
        std::erase_if(env, [&](const std::string& x) { return x.rfind(name, 0) == 0; });
        env.push_back(e);
    }
    // These arrays point into the strings of argv and env, which must not change between here and
    // execve.
    std::vector<char*> cargv, cenv;
    for (auto& a : argv)
        cargv.push_back(a.data());
    cargv.push_back(nullptr);
    for (auto& e : env)
        cenv.push_back(e.data());
    cenv.push_back(nullptr);
    pid_ = ::fork();
    if (pid_ == 0) {
        if (options.ownGroup)
            ::setpgid(0, 0);
        ::dup2(::open(out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 1);
        ::dup2(::open(err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 2);
        // Both the ignored signal and the limit outlast execve, and the processes ruvix starts
        // inherit them.
        if (options.fileSizeLimit != RLIM_INFINITY) {
            ::signal(SIGXFSZ, SIG_IGN);
            rlimit limit{options.fileSizeLimit, options.fileSizeLimit};
            ::setrlimit(RLIMIT_FSIZE, &limit);
        }
        ::execve(cargv[0], cargv.data(), cenv.data());
        ::_exit(127);
    }
    if (options.ownGroup)
        ::setpgid(pid_, pid_);  // also here, so that the group exists before any signal
}

RunningRuvix::~RunningRuvix()
{
    // A reaped pid may already belong to another process, so it is no longer signalled. A negative
    // pid addresses the whole group.
    if (pid_ > 0 && !waited_) {
        ::kill(ownGroup_ ? -pid_ : pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
}

bool RunningRuvix::ended()
{
    int status = 0;
    if (!waited_ && ::waitpid(pid_, &status, WNOHANG) == pid_) {
        waited_ = true;
        // A process killed by signal 9 gives 128 + 9 = 137.
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    return waited_;
}

int RunningRuvix::wait(std::chrono::seconds limit)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    // Asking ended first gives one look even with a limit of zero, and catches an end during the
    // last sleep.
    while (!ended() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return waited_ ? status_ : -1;
}

std::string RunningRuvix::out() const
{
    return testenv::readFile(out_);
}

std::string RunningRuvix::err() const
{
    return testenv::readFile(err_);
}

std::vector<std::pair<pid_t, std::string>> RunningRuvix::children() const
{
    std::vector<std::pair<pid_t, std::string>> found;
    for (const dpgcheck::Process& child : dpgcheck::childrenOf(pid_))
        found.emplace_back(child.pid, child.comm);
    return found;
}

bool RunningRuvix::waitForChild(const std::string& tool, std::chrono::seconds limit, const std::string& folder)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        bool found = false;
        for (const auto& [pid, comm] : children()) {
            // The scan goes on after a match, so that children running other tools are remembered
            // too.
            seen_.insert(pid);
            found = found || (comm == tool && (folder.empty() || testenv::holdsOpenBelow(pid, folder)));
        }
        if (found)
            return true;
        if (ended())
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

bool alive(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat;
    if (!std::getline(in, stat))
        return false;
    // The command name may itself hold spaces and brackets, so the last ")" marks its end. In "7
    // (sox) S 1" it is at index 6, and the state letter at 8.
    auto close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

std::vector<pid_t> survivors(const std::set<pid_t>& pids, std::chrono::seconds grace)
{
    const auto end = std::chrono::steady_clock::now() + grace;
    std::vector<pid_t> left;
    // The list is rebuilt on each pass and describes the last look, taken at least once even
    // without grace.
    do {
        left.clear();
        for (pid_t p : pids)
            if (alive(p))
                left.push_back(p);
        if (left.empty())
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    } while (std::chrono::steady_clock::now() < end);
    return left;
}

}  // namespace e2e
