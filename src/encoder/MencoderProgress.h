#pragma once
// Watches a running mencoder: turns its percentages into progress units,
// stops it on abort, and judges the run at its end.

#include <string>

class ChildProcess;
class ProgressReporter;

namespace Encoder {

// doublepass: 0 single pass, 1 first pass, 2 second pass (and the AVI remux).
// Returns the tool's whole output.
std::string mencoder_progress(ChildProcess& proc, const std::string& filename = {},
                       ProgressReporter* progress = nullptr, int doublepass = 0);

// A preview run: it covers a few seconds of the source, so it counts no units
// and is not judged here (the streams it leaves are). The reporter hears
// message from it every tenth of a second, which keeps the progress window
// answering, and its abort terminates the tool and throws "Process aborted by user.".
void mencoder_preview(ChildProcess& proc, const std::string& message, ProgressReporter& progress);

}  // namespace Encoder
