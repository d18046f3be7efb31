#pragma once
// Why a source failed, in one line a user can act on, read from the message
// of the failure and the tool output it carries: no sound track, a file that
// cannot be opened or decoded, a file without a picture, no disc or device,
// a full disk, permission denied. The tool output stays available as the details.

#include <optional>
#include <string>

namespace FailureCause {

enum class Kind { NoSound, CannotOpen, NoPicture, NoDisc, DiskFull, PermissionDenied };

// The kind of failure the message shows, if it is one of the known kinds.
std::optional<Kind> classify(const std::string& message);

// The one line that says what the kind means (translated).
std::string describe(Kind kind);

// The line to show first: the known cause, else the first line of the
// message that is not a tool's heading ("ERROR ON MENCODER"), a program's
// banner ("MEncoder ... (C) ... MPlayer Team") or empty.
std::string summary(const std::string& message);

// True when the summary leaves out part of the message (tool output or
// further lines), which then belongs behind "Details".
bool hasDetails(const std::string& message);

}  // namespace FailureCause
