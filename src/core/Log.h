#pragma once
// The program's log on standard error, the console's status line under it,
// and lines of results on standard output. Every call writes whole lines,
// whatever the thread.

#include <string>

namespace Log {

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

// A packaged windowed build has no console: its log is the file ruvix.log in
// this folder (the temporary folder of the settings a start loads).
void setLogFolder(const std::string& folder);

}  // namespace Log
