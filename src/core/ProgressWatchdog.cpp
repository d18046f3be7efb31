/*
 * Guards a child process with one thread that sleeps until a deadline and stops the process once
 * that passes. The caller's thread pushes the deadline forward through line() or moved(), while
 * watch() waits for it; the state both touch is shared under lock_. The watchdog fires at most
 * once, after which the caller, having read the output to its end, asks fired() and words the
 * failure with stalledMessage(). readAllWithin() uses the same mechanism as a plain time limit by
 * never reporting progress.
 */
#include "core/ProgressWatchdog.h"

#include "core/ChildProcess.h"
#include "core/RuvixError.h"
#include "core/TextLines.h"
#include "core/Translate.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

// How many of the tool's last lines the message shows.
constexpr std::size_t kLastLines = 20;

std::string lastLines(const std::string& output)
{
    const std::vector<std::string_view> lines = TextLines::split(output);
    std::string last;
    // With 25 lines the loop starts at index 5, with 20 or fewer at 0. The size is compared first
    // because the unsigned subtraction would wrap for a short output.
    for (std::size_t i = lines.size() > kLastLines ? lines.size() - kLastLines : 0; i < lines.size(); ++i) {
        last += lines[i];
        last += '\n';
    }
    return last;
}

}  // namespace

ProgressWatchdog::ProgressWatchdog(ChildProcess& tool, std::chrono::milliseconds limit)
    : tool_(tool), limit_(limit), deadline_(std::chrono::steady_clock::now() + limit)
{
    // Started in the body, when the lock, the condition variable and the deadline that watch()
    // uses are already constructed.
    thread_ = std::thread([this] { watch(); });
}

ProgressWatchdog::~ProgressWatchdog()
{
    {
        std::lock_guard<std::mutex> guard(lock_);
        // Set under the lock so that watch() cannot test ending_, miss the notification and then
        // sleep until its deadline.
        ending_ = true;
    }
    wake_.notify_all();
    // The thread uses the members and the tool, so it must end before they go. A look still
    // running is waited for too.
    thread_.join();
}

void ProgressWatchdog::line(std::string_view text)
{
    const std::optional<double> now = reading(text);
    if (!now)
        return;
    std::lock_guard<std::mutex> guard(lock_);
    // A repeated reading leaves the deadline alone, so a tool printing "V: 12.0" over and over
    // still runs into it. Any change counts, even a step back.
    if (last_ == now)
        return;
    last_ = now;
    // The thread needs no waking: it wakes at the old deadline, finds the new one still ahead and
    // sleeps again.
    deadline_ = std::chrono::steady_clock::now() + limit_;
}

void ProgressWatchdog::moved()
{
    std::lock_guard<std::mutex> guard(lock_);
    deadline_ = std::chrono::steady_clock::now() + limit_;
}

bool ProgressWatchdog::fired() const
{
    std::lock_guard<std::mutex> guard(lock_);
    return fired_;
}

void ProgressWatchdog::beforeStopping(std::function<void()> look)
{
    std::lock_guard<std::mutex> guard(lock_);
    look_ = std::move(look);
}

void ProgressWatchdog::watch()
{
    std::unique_lock<std::mutex> guard(lock_);
    while (!ending_) {
        if (std::chrono::steady_clock::now() < deadline_) {
            // Releases the lock while it sleeps, so line() and the destructor can get in. Whatever
            // ends the wait, the loop tests ending_ and the deadline afresh.
            wake_.wait_until(guard, deadline_);
            continue;
        }
        // Fired before the look: the look may stop the tool itself, and whoever
        // reads the tool's end must then already know why it ended.
        fired_ = true;
        if (std::function<void()> look = std::move(look_)) {
            // The look runs without the lock, which is not recursive, so it may call fired() or
            // moved() without a deadlock.
            guard.unlock();
            look();
            guard.lock();
        }
        // A tool that does not end when asked (or is stopped) is killed after
        // a short grace; the reader then sees the end of its output.
        tool_.terminate();
        break;
    }
}

std::string ProgressWatchdog::stalledMessage(const std::string& tool, const std::string& output)
{
    const std::string last = lastLines(output);
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(stallLimit()).count();
    return formatN(tr("%s stopped making progress for %s seconds while it kept running, and was stopped. Its "
                      "last lines:"),
                   {tool, std::to_string(seconds)}) +
           "\n\n" + last;
}

std::vector<std::string> ProgressWatchdog::ffmpegStatusOptions()
{
    // A quarter of the limit in milliseconds, held between 50 and 500: 60 seconds gives 15000, cut
    // to 500 and written "0.500"; 1 second gives "0.250".
    const long long period = std::clamp<long long>(stallLimit().count() / 4, 50, 500);
    char periodText[32];
    std::snprintf(periodText, sizeof periodText, "%.3f", static_cast<double>(period) / 1000);
    return {"-stats", "-stats_period", periodText};
}

std::chrono::milliseconds ProgressWatchdog::runLimit()
{
    return std::max<std::chrono::milliseconds>(stallLimit(), std::chrono::seconds(10));
}

std::string ProgressWatchdog::readAllWithin(ChildProcess& tool, const std::string& name)
{
    std::string output;
    bool late = false;
    {
        // No line reaches this watchdog, so its deadline stays at the start plus runLimit(). The
        // block ends its thread before tool.wait() below, and fired() has to be asked inside it.
        ProgressWatchdog watchdog(tool, runLimit());
        output = tool.readAll();
        late = watchdog.fired();
    }
    if (!late)
        return output;
    tool.wait();
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(runLimit()).count();
    throw RuvixError(formatN(tr("%s did not answer within %s seconds, and was stopped. Its last lines:"),
                             {name, std::to_string(seconds)}) +
                     "\n\n" + lastLines(output));
}

std::chrono::milliseconds ProgressWatchdog::stallLimit()
{
    if (const char* value = std::getenv("RUVIX_STALL_SECONDS")) {
        double seconds = 0;
        const char* end = value + std::char_traits<char>::length(value);
        auto [ptr, ec] = std::from_chars(value, end, seconds);
        // The whole value must be a number: "2.5" gives 2500 ms, while "2s", "0" or "nan" fall
        // back to 60 seconds. The upper bound keeps the conversion to an integer in range.
        if (ec == std::errc() && ptr == end && seconds > 0 && seconds < 1e6)
            return std::chrono::milliseconds(static_cast<long long>(seconds * 1000));
    }
    return std::chrono::seconds(60);
}

namespace {

// "HH:MM:SS.ss" at the start of text, in seconds.
std::optional<double> clockReading(std::string_view text)
{
    double total = 0;
    const char* p = text.data();
    const char* end = text.data() + text.size();
    for (int part = 0; part < 3; ++part) {
        double value = 0;
        auto [ptr, ec] = std::from_chars(p, end, value);
        if (ec != std::errc() || ptr == p)
            return std::nullopt;
        // Shifts the earlier parts up by 60: "00:01:04.5" runs through 0, 1 and 64.5. Text after
        // the third part is ignored.
        total = total * 60 + value;
        p = ptr;
        if (part < 2) {
            if (p == end || *p != ':')
                return std::nullopt;
            ++p;
        }
    }
    return total;
}

}  // namespace

// The forms are tried in turn, and one without a readable number, such as "time=N/A", falls
// through to the next. Units may differ between tools, since line() only asks whether the value
// changed.
std::optional<double> ProgressWatchdog::reading(std::string_view text)
{
    // ffmpeg shows "frame=  123 ... time=00:00:04.92 ...".
    if (std::size_t time = text.find("time="); time != std::string_view::npos && (time == 0 || text[time - 1] == ' '))
        if (std::optional<double> clock = clockReading(text.substr(time + 5)))
            return clock;
    // sox shows "In:45.1% 00:00:04.51 [...": reading from a pipe its
    // percentage stays at 0, its clock moves.
    if (std::size_t in = text.find("In:"); in != std::string_view::npos && (in == 0 || text[in - 1] == ' ')) {
        const std::size_t blank = text.find(' ', in);
        const std::size_t at = blank == std::string_view::npos ? blank : text.find_first_not_of(' ', blank);
        if (at != std::string_view::npos)
            if (std::optional<double> clock = clockReading(text.substr(at)))
                return clock;
    }
    for (std::size_t at = 0; at < text.size(); ++at) {
        // A marker starts the line or follows a blank ("A-V:" is no marker).
        if (at > 0 && text[at - 1] != ' ')
            continue;
        std::string_view rest = text.substr(at);
        std::size_t skip = 0;
        // The earliest position in the line decides, not the order of this list: "A: 12.3 V: 12.4"
        // reads 12.3.
        for (std::string_view marker : {"VPos:", "Pos:", "V:", "A:"}) {
            if (rest.starts_with(marker)) {
                skip = marker.size();
                break;
            }
        }
        if (skip == 0)
            continue;
        std::size_t begin = at + skip;
        // from_chars does not skip blanks itself. A marker without a number after it fails there,
        // and the search goes on.
        while (begin < text.size() && text[begin] == ' ')
            ++begin;
        double value = 0;
        auto [ptr, ec] = std::from_chars(text.data() + begin, text.data() + text.size(), value);
        if (ec == std::errc() && ptr != text.data() + begin)
            return value;
    }
    return std::nullopt;
}
