#include "core/ConfigurationManager.h"

#include "core/FileOperations.h"
#include "core/IniParser.h"
#include "core/Log.h"
#include "core/Paths.h"
#include "core/RuvixError.h"
#include "core/Labelled.h"
#include "core/Text.h"
#include "core/Translate.h"

#include <glib.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <climits>
#include <filesystem>
#include <memory>
#include <type_traits>
#include <variant>

#include <sys/stat.h>

namespace fs = std::filesystem;

namespace ConfigurationManager {

namespace {

// The one parser that every load merges into and every save writes out.
std::unique_ptr<IniParser> parser;

IniParser& shared()
{
    if (!parser)
        parser = std::make_unique<IniParser>();
    return *parser;
}

std::string lowerAscii(std::string text) { return IniParser::keyForm(text); }

// A value as a message quotes it: a long one is cut at a character boundary.
std::string shorten(const std::string& value)
{
    constexpr std::size_t kMax = 80;
    if (value.size() <= kMax)
        return value;
    std::size_t cut = kMax - 3;
    while (cut > 0 && (static_cast<unsigned char>(value[cut]) & 0xC0) == 0x80)
        --cut;
    return value.substr(0, cut) + "...";
}

std::string configurationFolder()
{
    return fs::path(Paths::userConfigFile()).parent_path().string();
}

bool isRegularFile(const std::string& path)
{
    std::error_code ec;
    return !path.empty() && fs::is_regular_file(path, ec);
}

// "config.ini, line 4: [VIDEO] video_width: " or "[VIDEO] video_width: ".
std::string where(const IniParser& ini, const std::string& section, const std::string& key)
{
    std::string origin = ini.origin(section, key);
    std::string place = labelled("[" + section + "] " + key, "");
    return origin.empty() ? place : labelled(origin, place);
}

int parseInteger(const IniParser& ini, const std::string& section, const std::string& key, const std::string& value)
{
    // An optionally signed decimal whole number, blanks around it allowed.
    std::size_t first = value.find_first_not_of(" \t\n\r\f\v");
    std::size_t last = value.find_last_not_of(" \t\n\r\f\v");
    std::string_view digits;
    if (first != std::string::npos)
        digits = std::string_view(value).substr(first, last - first + 1);
    bool negative = false;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos)
        throw RuvixError(where(ini, section, key) +
                         format1(tr("the value \"%s\" is not a whole number"), shorten(value)));
    // Whole numbers of any width are accepted as long as the setting can hold them.
    unsigned long long magnitude = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
    unsigned long long bound = negative ? static_cast<unsigned long long>(INT_MAX) + 1 : INT_MAX;
    if (ec != std::errc() || end != digits.data() + digits.size() || magnitude > bound)
        throw RuvixError(where(ini, section, key) +
                         format1(tr("the value \"%s\" is too large"), shorten(value)));
    return negative ? static_cast<int>(-static_cast<long long>(magnitude)) : static_cast<int>(magnitude);
}

bool parseBoolean(const IniParser& ini, const std::string& section, const std::string& key, const std::string& value)
{
    std::string word = lowerAscii(value);
    if (word == "1" || word == "yes" || word == "true" || word == "on")
        return true;
    if (word == "0" || word == "no" || word == "false" || word == "off")
        return false;
    throw RuvixError(where(ini, section, key) +
                     format1(tr("the value \"%s\" is not a boolean (1, yes, true, on, 0, no, false "
                                "or off)"),
                             shorten(value)));
}

// A text setting as the file holds it: every "%" doubled, so that the value is
// read back exactly as it was, "%(name)s" included, and never taken for a key
// reference.
std::string escapePercent(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        out += c;
        if (c == '%')
            out += '%';
    }
    return out;
}

// A setting's value as a configuration file holds it.
std::string storedForm(const Settings& settings, const Settings::Field& field)
{
    return std::visit(
        [](const auto& value) -> std::string {
            using T = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<T, int>)
                return std::to_string(value);
            else if constexpr (std::is_same_v<T, bool>)
                return value ? "True" : "False";
            else
                return escapePercent(Text::Decode(value));
        },
        settings.get(field));
}

// A stored value read as the setting's type; throws RuvixError naming it.
Settings::Value parsedForm(const IniParser& ini, const Settings::Field& field, const Settings& settings)
{
    const std::string value = ini.get(field.section, field.name);
    return std::visit(
        [&](const auto& current) -> Settings::Value {
            using T = std::decay_t<decltype(current)>;
            if constexpr (std::is_same_v<T, int>)
                return parseInteger(ini, field.section, field.name, value);
            else if constexpr (std::is_same_v<T, bool>)
                return parseBoolean(ini, field.section, field.name, value);
            else
                return Text::Decode(value);
        },
        settings.get(field));
}

// Temporary files are handed to tools that run in other folders, and a
// relative name starting with "-" would read as an option: the folder is
// kept absolute.
void makeTemporaryFolderAbsolute(Settings& settings)
{
    std::string& folder = settings.other_temporary;
    if (folder.empty() || fs::path(folder).is_absolute())
        return;
    std::error_code ec;
    fs::path absolute = fs::absolute(folder, ec);
    if (!ec)
        folder = absolute.lexically_normal().string();
}

// The per-media file as earlier versions named it: a disc locator without its
// separators, a file by its name alone. Disc sources keep this name.
std::string legacyMediaFile(const Source& source)
{
    std::string name;
    const std::string& text = source.text();
    if (source.isDisc()) {
        for (char c : text)
            if (c != '/' && c != '\\' && c != ':')
                name += c;
    } else {
        std::size_t slash = text.find_last_of('/');
        name = slash == std::string::npos ? text : text.substr(slash + 1);
    }
    std::string file = name + ".ini";
    // A file source named "config" would get the user configuration file itself
    // (compared without case, as some file systems do). Such a source keeps its
    // settings in "<name>.media.cfg" instead: every other per-media file ends in
    // ".ini", so this name can be no other source's file nor the user's.
    if (lowerAscii(file) == lowerAscii(fs::path(Paths::userConfigFile()).filename().string()))
        file = name + ".media.cfg";
    return (fs::path(configurationFolder()) / file).string();
}

// A file source's own per-media file: in the folder "media" (where no name of
// the older scheme can be), its name and a short checksum of its absolute
// path. The name is cut so that the whole stays a valid file name.
std::string ownMediaFile(const Source& source)
{
    if (source.isDisc())
        return legacyMediaFile(source);
    std::error_code ec;
    fs::path absolute = fs::weakly_canonical(fs::absolute(source.text(), ec), ec);
    if (ec)
        absolute = fs::path(source.path()).lexically_normal();
    const std::string full = absolute.string();
    gchar* sum = g_compute_checksum_for_data(G_CHECKSUM_SHA256, reinterpret_cast<const guchar*>(full.data()),
                                             full.size());
    const std::string checksum = std::string(sum).substr(0, 12);
    g_free(sum);
    std::string name = absolute.filename().string();
    constexpr std::size_t kMaxName = 200;
    if (name.size() > kMaxName) {
        std::size_t cut = kMaxName;
        while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80)
            --cut;
        name.resize(cut);
    }
    return (fs::path(configurationFolder()) / "media" / (name + "." + checksum + ".ini")).string();
}

// Anything at all at the path, a link to nothing included.
bool entryExists(const std::string& path)
{
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// The file a load for the source reads.
std::string fileToLoad(const Source& source)
{
    if (source.empty())
        return Paths::userConfigFile();
    for (const std::string& media : {ownMediaFile(source), legacyMediaFile(source)})
        if (entryExists(media))
            return media;
    return Paths::userConfigFile();
}

// What the last load of the user file could not read.
std::vector<std::string> userProblems;

// The free name the user file is kept under: config.ini.bad, config.ini.bad.2, ...
std::string freeCopyName()
{
    const std::string base = Paths::userConfigFile() + ".bad";
    for (int n = 1;; ++n) {
        std::string name = n == 1 ? base : base + "." + std::to_string(n);
        if (!entryExists(name))
            return name;
    }
}

// A user file that could not be read whole is kept before it is saved over:
// copied when it can be read, else (no permission, a link to nothing) moved.
// Anything else in its place (a folder, a named pipe) stays, and the writer
// refuses it.
void keepDamagedUserFile()
{
    if (userProblems.empty())
        return;
    const std::string& file = Paths::userConfigFile();
    struct stat entry {};
    if (::lstat(file.c_str(), &entry) != 0) {
        userProblems.clear();  // gone meanwhile: nothing to keep
        return;
    }
    struct stat target {};
    const bool regular = ::stat(file.c_str(), &target) == 0 && S_ISREG(target.st_mode);
    if (!regular && !S_ISLNK(entry.st_mode))
        return;
    const std::string copy = freeCopyName();
    std::error_code ec;
    if (!regular || !fs::copy_file(file, copy, fs::copy_options::none, ec)) {
        std::error_code ignored;
        fs::remove(copy, ignored);  // a copy cut short
        if (::rename(file.c_str(), copy.c_str()) != 0)
            throw osError(errno, file);
    }
    Log::debug(formatN(tr("WARNING: %s could not be read whole; it is kept as %s"), {file, copy}));
    userProblems.clear();
}

// The reason a save failed, for the sentence that names the file.
std::string reasonOf(const std::exception& e)
{
    if (auto* system = dynamic_cast<const std::system_error*>(&e))
        return std::strerror(system->code().value());
    return e.what();
}

}  // namespace

void initialize()
{
    parser = std::make_unique<IniParser>();
    userProblems.clear();
}

std::string getMediaConfiguration(const Source& source)
{
    const std::string own = ownMediaFile(source);
    if (entryExists(own))
        return own;
    const std::string legacy = legacyMediaFile(source);
    return entryExists(legacy) ? legacy : own;
}

bool hasMediaConfiguration(const Source& source)
{
    return entryExists(getMediaConfiguration(source));
}

namespace {

// Every value of the file that can be read, merged into the parser, into the settings.
std::vector<std::string> readInto(IniParser& ini, const std::string& file, Settings& settings)
{
    std::vector<std::string> problems;
    try {
        if (std::optional<std::string> text = IniParser::fileText(file))
            problems = ini.readWhatCan(*text, file);
    } catch (const std::exception& e) {
        problems.push_back(firstDetail(e));
    }
    for (const std::string& section : Settings::sections())
        ini.addSection(section);

    // A value that cannot be used leaves its setting as it was; the others are read.
    for (const Settings::Field& field : Settings::table()) {
        if (!ini.has(field.section, field.name))
            continue;
        try {
            settings.set(field, parsedForm(ini, field, settings));
        } catch (const RuvixError& e) {
            problems.push_back(e.what());
        }
    }
    makeTemporaryFolderAbsolute(settings);
    return problems;
}

void throwProblems(const std::vector<std::string>& problems)
{
    if (problems.empty())
        return;
    std::string message;
    for (const std::string& problem : problems)
        message += (message.empty() ? "" : "\n") + problem;
    throw RuvixError(message);
}

}  // namespace

std::vector<std::string> loadWhatCan(Settings& settings)
{
    userProblems = readInto(shared(), Paths::userConfigFile(), settings);
    return userProblems;
}

void loadConfiguration(Settings& settings, const Source& source)
{
    throwProblems(loadWhatCan(settings, source));
}

std::vector<std::string> loadWhatCan(Settings& settings, const Source& source)
{
    if (source.empty())
        return loadWhatCan(settings);
    // The user file first, its problems left to the start-up's load; the
    // per-media file over it: a value it lacks is the user file's.
    IniParser ini;
    std::vector<std::string> problems = readInto(ini, Paths::userConfigFile(), settings);
    const std::string file = fileToLoad(source);
    return file == Paths::userConfigFile() ? problems : readInto(ini, file, settings);
}

Settings loadUserSettings()
{
    initialize();
    Settings settings;
    // A broken user file never stops the program: every value that can be
    // read is used, and each problem is logged naming the file (and the line
    // where it can). The window also shows them; a job that needs the
    // settings refuses to run with them (its own load is strict).
    for (const std::string& problem : loadWhatCan(settings))
        Log::debug("WARNING: " + problem);
    return settings;
}

Settings settingsFor(const Source& source, const Settings& global)
{
    Settings settings = global;
    loadConfiguration(settings, source);
    return settings;
}

const std::vector<std::string>& userFileProblems()
{
    return userProblems;
}

std::string userFileCopy()
{
    if (userProblems.empty())
        return {};
    struct stat entry {};
    struct stat target {};
    const std::string& file = Paths::userConfigFile();
    if (::lstat(file.c_str(), &entry) != 0)
        return {};
    const bool regular = ::stat(file.c_str(), &target) == 0 && S_ISREG(target.st_mode);
    return regular || S_ISLNK(entry.st_mode) ? freeCopyName() : std::string();
}

void saveConfiguration(const Settings& settings, const Source& source)
{
    const std::string target = source.empty() ? Paths::userConfigFile() : ownMediaFile(source);
    IniParser& ini = shared();
    for (const std::string& section : Settings::sections()) {
        ini.addSection(section);
        for (const Settings::Field& field : Settings::table()) {
            if (section != field.section)
                continue;
            ini.set(section, field.name, storedForm(settings, field));
        }
    }
    try {
        FileOperations::CreateFolder(fs::path(target).parent_path().string());
        if (target == Paths::userConfigFile())
            keepDamagedUserFile();
        ini.writeFile(target);
    } catch (const std::exception& e) {
        Log::debug(tr("Cannot save user configuration:") + " " + firstDetail(e));
        throw RuvixError(formatN(tr("The settings cannot be saved to %s: %s"), {target, reasonOf(e)}));
    }
}

std::string settingsText(const Settings& settings, const SettingFilter& keep)
{
    IniParser ini;
    for (const std::string& section : Settings::sections())
        for (const Settings::Field& field : Settings::table())
            if (section == field.section && keep(field)) {
                ini.addSection(section);
                ini.set(section, field.name, storedForm(settings, field));
            }
    return ini.write();
}

Settings applySettingsText(const Settings& settings, const std::string& text, const std::string& origin,
                           const SettingFilter& keep)
{
    IniParser ini;
    ini.read(text, origin);
    // Every value is read before any is kept: all or nothing.
    Settings result = settings;
    for (const Settings::Field& field : Settings::table())
        if (keep(field) && ini.has(field.section, field.name))
            result.set(field, parsedForm(ini, field, settings));
    makeTemporaryFolderAbsolute(result);
    return result;
}

void deleteConfiguration(const Source& source)
{
    std::string file = getMediaConfiguration(source);
    if (!isRegularFile(file))
        return;
    std::error_code ec;
    if (!fs::remove(file, ec) && ec)
        throw osError(ec.value(), file);
}

void resetAllConfiguration()
{
    std::string folder = configurationFolder();
    std::error_code ec;
    if (folder.empty() || !fs::exists(fs::symlink_status(folder, ec)))
        return;
    fs::remove_all(folder, ec);
    if (ec)
        throw osError(ec.value(), folder);
}

}  // namespace ConfigurationManager
