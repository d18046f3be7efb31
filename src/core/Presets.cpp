/*
 * Looks presets up by name and turns them into settings, or settings into preset files. A name is
 * first compared with the built-in table, whose texts go through the same applySettingsText() as
 * the files. Any other name stands for one file in the presets folder, so listing reads that
 * folder, and renaming and deleting act on the file itself. Names are checked before they become
 * paths.
 */
#include "core/Presets.h"

#include "core/AtomicFile.h"
#include "core/ConfigurationManager.h"
#include "core/FileOperations.h"
#include "core/IniParser.h"
#include "core/Paths.h"
#include "core/RuvixError.h"
#include "core/Translate.h"

#include <algorithm>
#include <cstring>
#include <filesystem>

namespace fs = std::filesystem;

namespace Presets {

namespace {

constexpr const char* kExtension = ".ini";
// Counted in UTF-8 bytes, not characters: fifty letters "é" already fill it.
constexpr std::size_t kMaxNameBytes = 100;

// The built-in presets: a name (translated when shown) and the values they set.
struct BuiltIn {
    const char* name;
    const char* text;
};
// list() shows them in this order, and shownName() relies on it too.
const BuiltIn kBuiltIn[] = {
    // Version 4 (thumbnail, GOP table) in two passes at a high bit rate.
    {"Best picture", "[GENERAL]\ndpg_version = 4\ndpg_quality = doublepass\n[VIDEO]\nvideo_bitrate = 448\n"},
    // Low bit rates for picture and sound, mono.
    {"Small file",
     "[GENERAL]\ndpg_quality = normal\n[VIDEO]\nvideo_bitrate = 160\n[AUDIO]\naudio_codec = mp2\n"
     "audio_bitrate_mp2 = 64\naudio_mono = True\n"},
    // Version 1: no GOP table, no thumbnail; MP2 sound every player knows.
    {"Older players", "[GENERAL]\ndpg_version = 1\n[AUDIO]\naudio_codec = mp2\n"},
};

// A built-in preset's name as shown, in the user's language.
std::string shownName(const BuiltIn& preset)
{
    const std::string names[] = {tr("Best picture"), tr("Small file"), tr("Older players")};
    // The position in the table picks the translation: the second preset gives index 1, "Small
    // file". So the argument must be an element of kBuiltIn itself, not a copy, and both arrays
    // must keep the same length and order.
    return names[&preset - kBuiltIn];
}

const BuiltIn* builtIn(const std::string& name)
{
    // Both the translated and the English name match, so a name kept by storedName() is still
    // found after the language changes.
    for (const BuiltIn& preset : kBuiltIn)
        if (name == shownName(preset) || name == preset.name)
            return &preset;
    return nullptr;
}

std::string fileOf(const std::string& name)
{
    // The extension is appended, not substituted: "v1.5" becomes "v1.5.ini", and stem() in list()
    // gives "v1.5" back.
    return (fs::path(folder()) / (name + kExtension)).string();
}

void checkName(const std::string& name)
{
    // Comes first because name.front() below needs a name that is not empty.
    if (name.empty() || name.find_first_not_of(" \t") == std::string::npos)
        throw RuvixError(tr("A preset needs a name."));
    const bool control = std::any_of(name.begin(), name.end(), [](char c) {
        // Without the cast, where char is signed, the bytes of accented letters would be negative
        // and count as control characters.
        return static_cast<unsigned char>(c) < 0x20 || c == 0x7f;
    });
    if (name.find('/') != std::string::npos || name.front() == '.' || control || name.size() > kMaxNameBytes)
        throw RuvixError(format1(tr("\"%s\" cannot be the name of a preset: use letters, digits and blanks, "
                                    "without \"/\" and not starting with \".\"."),
                                 name));
    if (builtIn(name))
        throw RuvixError(format1(tr("\"%s\" is the name of a built-in preset."), name));
}

bool userPresetExists(const std::string& name)
{
    std::error_code ec;
    return fs::is_regular_file(fileOf(name), ec);
}

void checkUserPreset(const std::string& name)
{
    if (builtIn(name))
        throw RuvixError(format1(tr("The built-in preset \"%s\" cannot be changed."), name));
    // The "/" is ruled out before the disk is asked: "../config" would otherwise lead to the user
    // configuration file.
    if (name.empty() || name.find('/') != std::string::npos || !userPresetExists(name))
        throw RuvixError(format1(tr("There is no preset \"%s\"."), name));
}

}  // namespace

// Given to both apply() and save(), so that reading and writing select the same settings.
bool holds(const Settings::Field& setting)
{
    return std::strcmp(setting.name, "dpg_vcddevice") != 0 && std::strcmp(setting.name, "dpg_dvddevice") != 0;
}

std::string folder()
{
    return (fs::path(Paths::userConfigFile()).parent_path() / "presets").string();
}

bool isBuiltIn(const std::string& name)
{
    return builtIn(name) != nullptr;
}

std::string storedName(const std::string& name)
{
    const BuiltIn* preset = builtIn(name);
    return preset ? preset->name : name;
}

std::vector<Entry> list()
{
    std::vector<Entry> entries;
    for (const BuiltIn& preset : kBuiltIn)
        entries.push_back({shownName(preset), true});
    std::vector<std::string> own;
    std::error_code ec;
    // A folder that is missing or cannot be opened sets ec, and only the built-in presets are
    // listed.
    for (fs::directory_iterator it(folder(), ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path path = it->path();
        const std::string stem = path.stem().string();
        std::error_code kind;
        // A file named like a built-in preset is left out, since apply() would choose the built-in
        // one for that name.
        if (path.extension() == kExtension && !stem.empty() && stem.front() != '.' && !builtIn(stem) &&
            fs::is_regular_file(path, kind))
            own.push_back(stem);
    }
    // Sorted by bytes, so "Zoo" comes before "apple".
    std::sort(own.begin(), own.end());
    for (const std::string& name : own)
        entries.push_back({name, false});
    return entries;
}

Settings apply(const Settings& settings, const std::string& name)
{
    if (const BuiltIn* preset = builtIn(name))
        return ConfigurationManager::applySettingsText(settings, preset->text, shownName(*preset), holds);
    if (name.empty() || name.find('/') != std::string::npos || !userPresetExists(name))
        throw RuvixError(format1(tr("There is no preset \"%s\"."), name));
    const std::string file = fileOf(name);
    const std::optional<std::string> text = IniParser::fileText(file);
    // The file can disappear after the check above; that gives the same message.
    if (!text)
        throw RuvixError(format1(tr("There is no preset \"%s\"."), name));
    return ConfigurationManager::applySettingsText(settings, *text, file, holds);
}

void save(const Settings& settings, const std::string& name)
{
    checkName(name);
    const std::string file = fileOf(name);
    try {
        FileOperations::CreateFolder(folder());
        AtomicFile::replaceFile(file, ConfigurationManager::settingsText(settings, holds));
    } catch (const std::exception& e) {
        throw RuvixError(formatN(tr("The preset cannot be saved to %s: %s"), {file, firstDetail(e)}));
    }
}

void rename(const std::string& from, const std::string& to)
{
    checkUserPreset(from);
    checkName(to);
    // Must precede the next check, which would find the preset's own file and report the name as
    // taken.
    if (to == from)
        return;
    if (userPresetExists(to))
        throw RuvixError(format1(tr("There is already a preset \"%s\"."), to));
    std::error_code ec;
    fs::rename(fileOf(from), fileOf(to), ec);
    if (ec)
        throw osError(ec.value(), fileOf(from));
}

void remove(const std::string& name)
{
    checkUserPreset(name);
    std::error_code ec;
    // remove() also returns false when the file is already gone, without setting ec; that counts
    // as deleted.
    if (!fs::remove(fileOf(name), ec) && ec)
        throw osError(ec.value(), fileOf(name));
}

}  // namespace Presets
