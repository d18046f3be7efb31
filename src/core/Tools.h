#pragma once
// The outside tools: where they are found, their command lines as the log
// shows them, and whether this ruvix runs as a job of another one.

#include <string>
#include <vector>

namespace Tools {

// The program of that name in PATH (a name with a "/" as it is); empty when
// not found.
std::string which(const std::string& name);

// A command line joined with blanks, as the log shows it: a quoted string.
std::string quotedCommand(const std::vector<std::string>& args);

// A ruvix started by another one to encode one source of a parallel --dpg job
// has this variable set: its parent reports the progress and gives the
// once-per-run notices, so the job leaves both out of its log.
inline constexpr char kJobChildVariable[] = "RUVIX_JOB_CHILD";
bool jobChild();

}  // namespace Tools
