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

}  // namespace Encoder
