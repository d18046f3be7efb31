#pragma once
// The settings, paths and small shared services that every
// other part of Ruvix reaches. Settings are process-wide variables: the option
// pages and configuration files write them, the encoder reads them.

#include <atomic>
#include <string>
#include <variant>
#include <vector>

class wxWindow;

namespace Globals {

// ---- Settings (defaults come from the table in Settings.cpp) ----
// GENERAL
extern int dpg_version;
extern std::string dpg_quality;
extern std::string dpg_vcddevice;
extern std::string dpg_dvddevice;
extern std::string other_output;
extern std::string other_temporary;
extern std::string other_thumbnail;
extern int other_previewsize;
// VIDEO
extern bool video_keepaspect;
extern int video_width;
extern int video_track;
extern bool video_autotrack;
extern int video_height;
extern int video_bitrate;
extern int video_fps;
extern bool video_autofps;
extern int video_pixel;
// AUDIO
extern std::string audio_codec;
extern int audio_track;
extern bool audio_autotrack;
extern int audio_bitrate_mp2;
extern int audio_bitrate_vorbis;
extern int audio_frequency;
extern bool audio_normalize;
extern bool audio_mono;
// SUBTITLES
extern std::string subtitles_source;
extern int subtitles_track;
extern std::string subtitles_file;
extern std::string subtitles_font;
extern std::string subtitles_encoding;

using SettingValue = std::variant<int, bool, std::string>;
using SettingRef = std::variant<int*, bool*, std::string*>;

struct Setting {
    const char* name;     // also the key in the configuration file
    const char* section;  // GENERAL, VIDEO, AUDIO or SUBTITLES
    SettingRef variable;
    SettingValue defaultValue;  // for this platform
};

// The thirty settings in the order they are written to a configuration file.
const std::vector<Setting>& settings();
const std::vector<std::string>& sections();

// Every setting back to its default.
void resetSettings();

// ---- Paths ----
std::string application_path();
extern std::string USERFILECONFIG;  // the user configuration file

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
