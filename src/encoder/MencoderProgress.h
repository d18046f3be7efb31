#pragma once
// Watches a running mencoder: turns its percentages into progress units,
// stops it on abort, and judges the run at its end.

#include <optional>
#include <string>

class ChildProcess;
class ProgressReporter;

namespace Encoder {

// The tool's shown percentages as progress units: each rise over the last
// shown value is reported, with the message "Encoding in progress: N%" (a
// pass of two is half of the work). Starts from 1, as the tool's first line
// usually shows it.
class PercentageReport {
public:
    PercentageReport(std::string filename, ProgressReporter* progress, int doublepass);
    // Reports the rise to percentage, if any; true when the user asked to abort.
    bool show(int percentage);
    int last() const { return last_; }

private:
    std::string filename_;
    ProgressReporter* progress_;
    int doublepass_;
    int last_ = 1;
};

// The media position of a status line ("Pos:   5.0s" or "VPos:   5.0s"), in seconds.
std::optional<double> statusPosition(const std::string& line);

// doublepass: 0 single pass, 1 first pass, 2 second pass (and the AVI remux).
// Returns the tool's whole output.
std::string mencoder_progress(ChildProcess& proc, const std::string& filename = {},
                       ProgressReporter* progress = nullptr, int doublepass = 0);

// A preview run: it covers a few seconds of the source, so it counts no units
// and is not judged here (the streams it leaves are). The reporter hears
// message from it every tenth of a second, which keeps the progress window
// answering, and its abort terminates the tool and throws "Process aborted by user.".
// Returns the tool's output.
std::string mencoder_preview(ChildProcess& proc, const std::string& message, ProgressReporter& progress);

}  // namespace Encoder
