#pragma once
// The user configuration file and the per-media configuration files, read and
// written through one shared INI parser that lives as long as the manager.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/Settings.h"
#include "core/Source.h"

class IniParser;

namespace ConfigurationManager {

// A new, empty shared parser (start-up and every restart).
void initialize();

// The per-media configuration file of a source, whether or not it exists: the
// file that holds its settings now, or the one they are saved to. A file
// source's own file is named after its absolute path (two files of one name
// in different folders keep settings of their own); a source that has none
// still finds the file named after its name alone that earlier versions wrote.
std::string getMediaConfiguration(const Source& source);
// True when the source has a per-media configuration file (anything at its path).
bool hasMediaConfiguration(const Source& source);

// Loads every value of the user configuration file that can be read into
// the settings, merged into the shared parser (which a save writes out again).
// Returns one message (naming the file, and the line where there is one) per
// value, line or file that could not be read; empty when the file was read
// whole or does not exist. A relative other_temporary is made absolute.
std::vector<std::string> loadWhatCan(Settings& settings);
// The same for a source, read on their own (nothing shared is touched): the
// user configuration file, then the source's per-media file over it when
// there is one (only its problems are returned then). Without a source the
// user configuration file as above.
std::vector<std::string> loadWhatCan(Settings& settings, const Source& source);

// What a start of the program reads: a new shared parser, the defaults, then
// every value of the user configuration file that can be read, each problem
// logged as a warning.
Settings loadUserSettings();

// loadWhatCan, then throws RuvixError with its messages when the file could
// not be read whole.
void loadConfiguration(Settings& settings, const Source& source = {});

// The settings a source is encoded with: the global ones, with the user
// configuration file and then the source's per-media file over them. Throws
// RuvixError with the messages of a file that could not be read whole.
Settings settingsFor(const Source& source, const Settings& global);

// Without a source the user configuration file. Text settings are stored with
// every "%" doubled, so any text reads back unchanged. The file is replaced
// atomically; a user configuration file that the last load could not read
// whole is first kept beside it (config.ini.bad). Throws RuvixError naming the
// file and the reason when it cannot be saved.
void saveConfiguration(const Settings& settings, const Source& source = {});

// What the last load of the user configuration file could not read, empty
// when it was read whole or did not exist.
const std::vector<std::string>& userFileProblems();
// Where the next save keeps the user configuration file that could not be
// read whole; empty when there is nothing to keep.
std::string userFileCopy();

// Which settings a text holds (presets hold some of them).
using SettingFilter = std::function<bool(const Settings::Field&)>;
// The settings that keep accepts, as a configuration file holds them.
std::string settingsText(const Settings& settings, const SettingFilter& keep);
// The settings with those that keep accepts set from such a text; origin
// names the text in messages. A value that cannot be used throws RuvixError
// naming it; a setting the text lacks stays as it is.
Settings applySettingsText(const Settings& settings, const std::string& text, const std::string& origin,
                           const SettingFilter& keep);

void deleteConfiguration(const Source& source);
void resetAllConfiguration();

}  // namespace ConfigurationManager
