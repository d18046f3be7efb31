#include "core/Interrupts.h"

#include "core/ChildProcess.h"

#include <atomic>
#include <chrono>
#include <cerrno>
#include <csignal>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace Interrupts {

namespace {

std::atomic<int> caughtSignal{0};
int wakeFds[2] = {-1, -1};
// A tool ends within moments of SIGTERM; a ruvix running one source of a
// parallel encode needs longer, as it stops its own tools and removes its
// files first.
int graceMs = 2000;
bool forwardSecondSignal = false;

// Only what a signal handler may do: remember the first signal and wake the
// watcher through the pipe.
void onSignal(int signal)
{
    int expected = 0;
    caughtSignal.compare_exchange_strong(expected, signal);
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] ssize_t ignored = ::write(wakeFds[1], &byte, 1);
    errno = saved;
}

// Runs outside the handler: stops every tool, and kills the ones that do not
// end within a grace period (a tool may catch SIGTERM, or wait in a
// system call that restarts), so that no read of their output waits for ever.
void watch()
{
    for (;;) {
        pollfd wake{wakeFds[0], POLLIN, 0};
        if (::poll(&wake, 1, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        char drain[64];
        while (::read(wakeFds[0], drain, sizeof drain) > 0) {
        }
        ChildProcess::terminateAll(false);
        // Whatever still runs after the grace period is killed. A second
        // signal kills the tools at once; children that clean up after
        // themselves are only told again (they then kill their own tools at
        // once) and keep the rest of their grace period.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(graceMs);
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            pollfd again{wakeFds[0], POLLIN, 0};
            if (left.count() <= 0 || ::poll(&again, 1, static_cast<int>(left.count())) == 0)
                break;
            while (::read(wakeFds[0], drain, sizeof drain) > 0) {
            }
            if (!forwardSecondSignal)
                break;
            ChildProcess::terminateAll(false);
        }
        ChildProcess::terminateAll(true);
    }
}

}  // namespace

void install(std::chrono::milliseconds grace, SecondSignal second)
{
    static std::once_flag once;
    std::call_once(once, [grace, second] {
        graceMs = static_cast<int>(grace.count());
        forwardSecondSignal = second == SecondSignal::Forward;
        if (::pipe2(wakeFds, O_CLOEXEC | O_NONBLOCK) != 0)
            return;
        // The watcher blocks in poll(): its end of the pipe must block nothing else.
        std::thread(watch).detach();
        struct sigaction action {};
        action.sa_handler = onSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        for (int signal : {SIGINT, SIGTERM, SIGHUP})
            ::sigaction(signal, &action, nullptr);
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        ::sigaction(SIGPIPE, &ignore, nullptr);
    });
}

int caught()
{
    return caughtSignal.load();
}

int exitStatus()
{
    int signal = caught();
    return signal ? 128 + signal : 0;
}

}  // namespace Interrupts
