#pragma once
// Named sets of the settings: everything the VIDEO, AUDIO, SUBTITLES and MISC
// pages show, with the DPG version and quality (the disc devices are no part
// of them). A few are built in; the user's own live in the presets folder
// beside the user configuration file, one file NAME.ini each, written
// atomically like the configuration file.
//
// Choosing a preset sets its values over the current settings; a source's
// individual settings still override them when it is encoded.

#include "core/Settings.h"

#include <string>
#include <vector>

namespace Presets {

// True for the settings a preset holds.
bool holds(const Settings::Field& setting);

// The folder of the user's presets (it may not exist yet).
std::string folder();

struct Entry {
    std::string name;  // as shown; a built-in one in the user's language
    bool builtIn = false;
};
// The built-in presets in their order, then the user's by name. A file of the
// folder that is no preset (another extension, a hidden file) is left out.
std::vector<Entry> list();
bool isBuiltIn(const std::string& name);
// The name a preset is remembered by: a built-in one's in English, whatever
// the language shown; a user's own as it is.
std::string storedName(const std::string& name);

// The settings with the preset's values over them. A built-in preset sets
// only the values it is about; a user's sets every value it holds. Throws
// RuvixError for an unknown preset or a file that cannot be read whole.
Settings apply(const Settings& settings, const std::string& name);

// Keeps the settings as the user's preset name, replacing one of
// that name. Throws RuvixError for a name that cannot be a preset's (empty,
// a built-in name, a "/", a leading ".", control characters, too long) or a
// file that cannot be written.
void save(const Settings& settings, const std::string& name);

// Renames or deletes a user's preset; built-in presets can be neither.
void rename(const std::string& from, const std::string& to);
void remove(const std::string& name);

}  // namespace Presets
