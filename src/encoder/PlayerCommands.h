#pragma once
// The player's command lines for one media source (play, identify, the
// preview's AVI) and the judgement of a player run. No window needed.

#include "core/Source.h"

#include <string>
#include <vector>

namespace PlayerCommands {

// True for a readable regular file that starts like a DPG file of version 0
// to 4. Anything else (a disc, a missing file, a FIFO) is left to the player,
// which reports what it cannot open.
bool isDpgFile(const Source& source);

// What the player was asked to do; decides how its output shows success.
enum class Run { Play, Identify };

// The arguments that open a source: the words of a DVD or VCD locator; for a
// DPG file the video read from its offset and the sound taken from its own
// block (as a sub-file of the same file); any other file alone. Throws the
// header's error for a DPG file whose header cannot be read.
std::vector<std::string> playerArguments(const Source& source);

// "mplayer", the source's arguments and the test arguments.
std::vector<std::string> playCommand(const Source& source);
// "mplayer", the preview's AVI file and the test arguments.
std::vector<std::string> previewPlayCommand(const std::string& aviFile);
// The player identifies the source, prints what it found and plays nothing.
std::vector<std::string> identifyCommand(const Source& source);

// The translated "Information about %s" with the source's locator: a file by
// its last path component, a disc source by "dvd://3", which names the title.
std::string informationTitle(const Source& source);

// The player ends with status 0 also when it opened nothing (a missing file,
// a file that is no media, a missing disc device). A run counts only when the
// status is 0 and the output shows that the work began: "Starting playback..."
// for play, an identification line ("ID_" other than the exit line) for
// identify. Otherwise throws RuvixError("ERROR ON MPLAYER", two line feeds,
// the output).
void checkPlayerRun(Run run, int status, const std::string& output);

// Test aid: the blank-separated words of the environment setting
// RUVIX_PLAYER_ARGS (for example "-vo null -nosound -benchmark"), appended to
// the play and preview commands so that tests run the real player without
// waiting for real time. The program itself never sets it.
std::vector<std::string> testPlayerArguments();

}  // namespace PlayerCommands
