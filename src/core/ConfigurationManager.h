#pragma once
// The user configuration file and the per-media configuration files, read and
// written through one shared INI parser that lives as long as the manager.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/Globals.h"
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

// Loads every value of the file that can be read: the source's per-media file
// when there is one, else (or without a source) the user configuration file.
// Returns one message (naming the file, and the line where there is one) per
// value, line or file that could not be read; empty when the file was read
// whole or does not exist. A relative other_temporary is made absolute.
std::vector<std::string> loadWhatCan(const Source& source = {});

// loadWhatCan, then throws RuvixError with its messages when the file could
// not be read whole.
void loadConfiguration(const Source& source = {});

// Without a source the user configuration file. Text settings are stored with
// every "%" doubled, so any text reads back unchanged. The file is replaced
// atomically; a user configuration file that the last load could not read
// whole is first kept beside it (config.ini.bad). Throws RuvixError naming the
// file and the reason when it cannot be saved.
void saveConfiguration(const Source& source = {});

// What the last load of the user configuration file could not read, empty
// when it was read whole or did not exist.
const std::vector<std::string>& userFileProblems();
// Where the next save keeps the user configuration file that could not be
// read whole; empty when there is nothing to keep.
std::string userFileCopy();

// Which settings a text holds (presets hold some of them).
using SettingFilter = std::function<bool(const Globals::Setting&)>;
// The settings that keep accepts, as a configuration file holds them.
std::string settingsText(const SettingFilter& keep);
// Sets the settings that keep accepts from such a text; origin names the
// text in messages. A value that cannot be used throws RuvixError naming it,
// and then no setting has changed; a setting the text lacks stays as it is.
void applySettingsText(const std::string& text, const std::string& origin, const SettingFilter& keep);

void deleteConfiguration(const Source& source);
void resetAllConfiguration();

// Every setting and the shared parser as they are when this is made; they are
// put back when it goes. Whatever loads or edits happen meanwhile (the
// per-media window, a batch loading each source's file), the global settings
// come back exactly.
class Keeper {
public:
    Keeper();
    ~Keeper();
    Keeper(const Keeper&) = delete;
    Keeper& operator=(const Keeper&) = delete;

private:
    std::vector<Globals::SettingValue> values_;
    std::unique_ptr<IniParser> parser_;
    std::vector<std::string> problems_;
};

}  // namespace ConfigurationManager
