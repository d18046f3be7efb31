/*
 * Follows a running mencoder line by line and turns its output into progress reports, an abort by
 * the user, or an error. Both loops store each line and show it to the watchdog before doing
 * anything else with it. Once the output ends they wait for the process, and only then ask whether
 * the watchdog stopped it. On success they return the collected output; other endings are thrown
 * as RuvixError.
 */
#include "encoder/MencoderProgress.h"

#include "core/ChildProcess.h"
#include "core/ProgressWatchdog.h"
#include "core/ToolOutput.h"
#include "core/RuvixError.h"
#include "core/Labelled.h"
#include "core/Translate.h"
#include "encoder/ProgressReporter.h"

#include <charconv>
#include <chrono>
#include <optional>
#include <utility>

namespace Encoder {

namespace {

// mencoder's status line looks like "... 124f (50%) ...". This is the greedy
// pattern  f \((.*)%\)  : from the first "f (" to the last "%)" after it.
// Matched by hand so that an arbitrarily long line costs no recursion.
std::optional<std::string> statusPercentage(const std::string& line)
{
    std::size_t open = line.find("f (");
    if (open == std::string::npos)
        return std::nullopt;
    std::size_t begin = open + 3;
    // "124f (50%)" gives "50". In "5f (%)" close equals begin, and the empty text is returned for
    // parsePercentage to reject.
    std::size_t close = line.rfind("%)");
    if (close == std::string::npos || close < begin)
        return std::nullopt;
    return line.substr(begin, close - begin);
}

// The percentage as a whole number; blanks around it are allowed.
int parsePercentage(const std::string& text, const std::string& filename)
{
    // A padded figure such as "( 5%)" arrives as " 5", and from_chars does not skip blanks itself.
    std::size_t first = text.find_first_not_of(" \t");
    std::size_t last = text.find_last_not_of(" \t");
    std::string number = first == std::string::npos ? "" : text.substr(first, last - first + 1);
    const char* begin = number.data();
    const char* end = begin + number.size();
    // from_chars accepts a minus sign but no plus sign.
    if (begin != end && *begin == '+')
        ++begin;
    int value = 0;
    auto [ptr, ec] = std::from_chars(begin, end, value);
    // The whole text must be used up, so "12.5" is refused. Comparing begin with end catches an
    // empty text and a lone "+".
    if (begin == end || ec != std::errc() || ptr != end)
        throw RuvixError(filename + " - " +
                         format1(tr("mencoder reported a progress that is not a whole number: %s"),
                                 "\"" + text + "\""));
    return value;
}

// The percentage as the user sees it: a pass of a two-pass run is one half of the work.
std::string shownText(int percentage, int doublepass)
{
    if (doublepass == 0)
        return std::to_string(percentage);
    // At 50 percent the first pass shows 25.0 and the second 75.0.
    double value = percentage / 2.0 + (doublepass == 2 ? 50.0 : 0.0);
    char buffer[64];
    auto [ptr, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 1);
    return ec == std::errc() ? std::string(buffer, ptr) : std::to_string(percentage);
}

// The failure of a run that the watchdog stopped, about the source when it is named.
std::string stalled(const std::string& about, const std::string& output)
{
    const std::string text = ProgressWatchdog::stalledMessage("mencoder", output);
    return about.empty() ? text : about + " - " + text;
}

}  // namespace

// Reads "Pos:  12.3s" as 12.3. A line without such a position gives nothing and is no error.
std::optional<double> statusPosition(const std::string& line)
{
    std::size_t at = line.find("Pos:");
    if (at == std::string::npos)
        return std::nullopt;
    std::size_t begin = line.find_first_not_of(' ', at + 4);
    if (begin == std::string::npos)
        return std::nullopt;
    double seconds = 0;
    auto [ptr, ec] = std::from_chars(line.data() + begin, line.data() + line.size(), seconds);
    // The end of the line is tested before ptr is read. A number not directly followed by "s" is
    // not taken as a position.
    if (ec != std::errc() || ptr == line.data() + line.size() || *ptr != 's')
        return std::nullopt;
    return seconds;
}

PercentageReport::PercentageReport(std::string filename, ProgressReporter* progress, int doublepass)
    : filename_(std::move(filename)), progress_(progress), doublepass_(doublepass)
{
}

// Sends the reporter the rise since the last call, not the percentage itself: 40 followed by 42
// sends 2, and a second 42 sends nothing. A fall is remembered but not sent. True means that the
// user asked to abort.
bool PercentageReport::show(int percentage)
{
    const int rise = percentage - last_;
    last_ = percentage;
    if (rise <= 0 || !progress_)
        return false;
    return progress_->doProgress(rise, filename_ + " - " + labelled(tr("Encoding in progress"),
                                                                    shownText(percentage, doublepass_) + "%"));
}

// progress may be null. The output is then still collected and watched for a stall, but no
// percentage is read, and a bad exit status does not throw.
std::string mencoder_progress(ChildProcess& proc, const std::string& filename, ProgressReporter* progress,
                       int doublepass)
{
    ToolOutput output;  // a status line per frame: bounded, whatever the length of the film
    PercentageReport report(filename, progress, doublepass);
    ProgressWatchdog watchdog(proc);
    while (auto line = proc.readLine()) {
        output.addLine(*line);
        watchdog.line(*line);
        if (!progress)
            continue;
        if (std::optional<double> seconds = statusPosition(*line))
            progress->mediaPosition(*seconds);
        std::optional<std::string> text = statusPercentage(*line);
        if (!text)
            continue;
        if (report.show(parsePercentage(*text, filename))) {
            // The tool is told to stop before the exception leaves this function, since the loop
            // that reads its output ends here.
            proc.terminate();
            throw RuvixError(tr("Process aborted by user."));
        }
    }
    int status = proc.wait();
    // Tested before the exit status, so that a run stopped for stalling is reported as stalled and
    // not as an ordinary tool failure.
    if (watchdog.fired())
        throw RuvixError(stalled(filename, output.text()));
    // A nonzero status counts only if the run stopped short of 100: status 1 at 60 percent fails,
    // at 100 it does not. A run whose last percentage is 1 fails whatever its status.
    bool failed = (status != 0 && report.last() < 100) || report.last() == 1;
    if (failed && progress)
        throw RuvixError(toolErrorMessage("MENCODER", output.text(), proc.termSignal()));
    return output.text();
}

// Reports no percentages; the message is repeated with an amount of 0 so that the reporter can
// pass on an abort. The exit status is not examined, so the caller has to judge the result by the
// returned output.
std::string mencoder_preview(ChildProcess& proc, const std::string& message, ProgressReporter& progress)
{
    using clock = std::chrono::steady_clock;
    ToolOutput output;
    // Set to the present so that the first line already reaches the reporter. A steady clock keeps
    // changes of the system time from stretching the pause.
    auto next = clock::now();
    ProgressWatchdog watchdog(proc);
    while (auto line = proc.readLine()) {
        output.addLine(*line);
        watchdog.line(*line);
        if (clock::now() < next)
            continue;
        if (progress.doProgress(0, message)) {
            proc.terminate();
            throw RuvixError(tr("Process aborted by user."));
        }
        // Limits the reporter to about ten calls a second, however fast lines arrive. The abort is
        // noticed only when a line comes in.
        next = clock::now() + std::chrono::milliseconds(100);
    }
    proc.wait();
    if (watchdog.fired())
        throw RuvixError(stalled({}, output.text()));
    return output.text();
}

}  // namespace Encoder
