#pragma once
// A tool that keeps running without making progress (mencoder spinning at the
// end of a source, a decoder waiting for ever on a device) would hold its
// batch for good. The watchdog reads the tool's status lines; when the
// progress they report has not moved for the limit while the tool still
// runs, it stops the tool (SIGTERM, SIGKILL a few seconds later) and the
// caller fails the step with stalledMessage(). A tool that prints no status
// lines cannot be watched this way: tools run under a watchdog are asked for
// their progress (ffmpeg: -stats).

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

class ChildProcess;

class ProgressWatchdog {
public:
    // Watches `tool` (which must outlive the watchdog) from now on.
    explicit ProgressWatchdog(ChildProcess& tool, std::chrono::milliseconds limit = stallLimit());
    ~ProgressWatchdog();
    ProgressWatchdog(const ProgressWatchdog&) = delete;
    ProgressWatchdog& operator=(const ProgressWatchdog&) = delete;

    // One line of the tool's output: a status line whose reading differs from
    // the last one counts as progress.
    void line(std::string_view text);
    // Progress known to the caller by other means.
    void moved();
    // True once the tool has been stopped for making no progress.
    bool fired() const;
    // Called on the watchdog's thread when it fires, before the tool is told
    // to stop: a caller can see then which of its tools holds the others up.
    void beforeStopping(std::function<void()> look);

    // "<tool> stopped making progress ..." with the last lines of its output.
    static std::string stalledMessage(const std::string& tool, const std::string& output);
    // 60 seconds; the environment variable RUVIX_STALL_SECONDS (tests) sets another limit.
    static std::chrono::milliseconds stallLimit();
    // ffmpeg's options for status lines often enough for the watchdog: twice
    // a second, and at least four times within the limit.
    static std::vector<std::string> ffmpegStatusOptions();

    // A short run whose output comes only at its end (a probe, a frame grab,
    // a listing) has no progress to watch; it may take at most runLimit():
    // the stall limit, but never less than 10 seconds.
    static std::chrono::milliseconds runLimit();
    // Reads such a run to its end. One past runLimit() (a tool stopped or
    // hung on a device) is stopped, and killed after the grace, and the step
    // fails with "<tool> did not answer within ..." and its last lines.
    static std::string readAllWithin(ChildProcess& tool, const std::string& name);
    // The progress a status line reports: the position after the first of
    // the markers of mencoder and mplayer ("VPos:", "Pos:", "V:", "A:") at the
    // start of the line or after a blank, or the clock after sox's "In:" or
    // ffmpeg's "time="; none for any other line.
    static std::optional<double> reading(std::string_view text);

private:
    void watch();

    ChildProcess& tool_;
    const std::chrono::milliseconds limit_;
    mutable std::mutex lock_;
    std::condition_variable wake_;
    std::chrono::steady_clock::time_point deadline_;
    std::optional<double> last_;
    bool fired_ = false;
    bool ending_ = false;
    std::function<void()> look_;
    std::thread thread_;
};
