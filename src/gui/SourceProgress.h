#pragma once
// How far one source of a batch is, the one figure every part of the window
// shows for it (its row, the step's message, its gauge): the units of all its
// steps, both passes of a two-pass encoding included, against its budget.

#include <string>

namespace SourceProgress {

// Whole percent, 0 to 100.
int percent(int units, int unitsPerSource);

// A step's message with the source's figure in place of the step's own
// ("clip.mkv - Encoding in progress: 78.0%" in the first of two passes
// becomes "...: 39%"); a message without a figure is left as it is.
std::string withPercent(const std::string& message, int percent);

}  // namespace SourceProgress
