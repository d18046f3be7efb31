#pragma once
// The paths, temporary files and small shared services that every other part
// of Ruvix reaches, and the settings the window shows (the encoder gets its
// settings as a value).

#include "core/Settings.h"

#include <atomic>
#include <string>
#include <variant>
#include <vector>

class wxWindow;

namespace Globals {

// ---- Settings ----
// The settings the window shows and the command line starts from (defaults,
// then the user configuration file).
extern Settings current;

// ---- Paths ----
std::string application_path();
extern std::vector<std::string> FILECONFIG;  // one path: the user configuration file
extern std::string USERFILECONFIG;

// ---- Temporary files of the running batch or preview ----
extern std::string TMP_AUDIO, TMP_FIFO, TMP_VIDEO, TMP_HEADER, TMP_GOP, TMP_STAT, TMP_THUMB,
    TMP_SHOT, TMP_DIVX2PASS;
void createTemporary(const Settings& settings);
void clearTemporary();
// True from createTemporary to the next clearTemporary: a batch or preview
// has files in the temporary folder.
bool temporaryInUse();
// A new, empty, owner-only file (or folder) with a unique name in the folder
// (the setting other_temporary).
std::string makeTemporaryFile(const std::string& folder);
std::string makeTemporaryFolder(const std::string& folder);

// ---- Window references (owned by the toolkit's window tree) ----
extern wxWindow* mainPanel;
extern wxWindow* filesPanel;
extern wxWindow* videoPanel;
extern wxWindow* audioPanel;
extern wxWindow* subtitlesPanel;
extern wxWindow* otherPanel;
extern wxWindow* mediaMainPanel;
extern wxWindow* mediaVideoPanel;
extern wxWindow* mediaAudioPanel;
extern wxWindow* mediaSubtitlesPanel;
extern wxWindow* mediaOtherPanel;

extern bool restart;

// Brings every variable to its initial value and loads the user configuration
// file. Called once at start-up and again in place at every restart.
void initialize();

// ---- Services ----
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
std::vector<std::string> ListUnicodeEncode(const std::vector<std::string>& args);
bool shell();

// A ruvix started by another one to encode one source of a parallel --dpg job
// has this variable set: its parent reports the progress and gives the
// once-per-run notices, so the job leaves both out of its log.
inline constexpr char kJobChildVariable[] = "RUVIX_JOB_CHILD";
bool jobChild();
void concat(const std::string& out, const std::vector<std::string>& files);
void CreateFolder(const std::string& path);
std::string fillString(const std::string& text, std::size_t length);
std::string getIconDir();
std::string Encode(const std::string& text);
std::string Decode(const std::string& text);
void SetupTranslation();

// True when the source names a DVD title or a VCD track rather than a file.
bool isDiscSource(const std::string& source);
// The arguments that name a source to the tools: the blank-separated words of
// a disc source, or the file's absolute path as one argument (never read as
// a protocol such as "file:" or "dvd:").
std::vector<std::string> sourceArguments(const std::string& source);
// The source's name in progress messages: a disc source unchanged, a file by its base name.
std::string displayName(const std::string& source);
// A command line joined with blanks, as the log shows it: a quoted string.
std::string quotedCommand(const std::vector<std::string>& args);
// A path as seen from any working folder (an empty one stays empty).
std::string absolutePath(const std::string& path);

}  // namespace Globals
