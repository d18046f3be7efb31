#pragma once
// The paths and small shared services that every other part of Ruvix reaches.

#include <string>
#include <vector>

namespace Globals {

// ---- Paths ----
std::string application_path();
// The user configuration file, in the user's home folder.
std::string userConfigFile();

// ---- Services ----
// A packaged windowed build has no console: its log is the file ruvix.log in
// this folder (the temporary folder of the settings a start loads).
void setLogFolder(const std::string& folder);
void debug(const std::string& message);
// Lines that another ruvix has already logged (valid text, each ending in a
// line feed), added to the log as they are, together.
void debugLines(std::string lines);
// A status line at the bottom of a terminal on standard error (the console's
// progress line): log lines from debug and lines from printLine scroll above
// it. showStatusLine replaces its text; endStatusLine leaves the last text on
// screen as an ordinary line. Without a status line, debug writes as always.
void showStatusLine(const std::string& text);
void endStatusLine();
// One line on standard output, above the status line when there is one.
void printLine(const std::string& line);
std::string which(const std::string& name);  // empty when not found

// A ruvix started by another one to encode one source of a parallel --dpg job
// has this variable set: its parent reports the progress and gives the
// once-per-run notices, so the job leaves both out of its log.
inline constexpr char kJobChildVariable[] = "RUVIX_JOB_CHILD";
bool jobChild();
void concat(const std::string& out, const std::vector<std::string>& files);
void CreateFolder(const std::string& path);
std::string fillString(const std::string& text, std::size_t length);
std::string getIconDir();
// The text as valid UTF-8: a byte that is no UTF-8 becomes a replacement character.
std::string Decode(const std::string& text);

// A command line joined with blanks, as the log shows it: a quoted string.
std::string quotedCommand(const std::vector<std::string>& args);
// A path as seen from any working folder (an empty one stays empty).
std::string absolutePath(const std::string& path);

}  // namespace Globals
