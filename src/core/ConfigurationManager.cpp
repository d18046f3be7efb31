#include "core/ConfigurationManager.h"

#include "core/Globals.h"
#include "core/IniParser.h"
#include "core/RuvixError.h"
#include "core/Translate.h"

#include <charconv>
#include <climits>
#include <filesystem>
#include <memory>
#include <type_traits>
#include <variant>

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
    return fs::path(Globals::USERFILECONFIG).parent_path().string();
}

bool isRegularFile(const std::string& path)
{
    std::error_code ec;
    return !path.empty() && fs::is_regular_file(path, ec);
}

// "config.ini, line 4: [VIDEO] video_width: " or "[VIDEO] video_width: ".
std::string where(const std::string& section, const std::string& key)
{
    std::string origin = shared().origin(section, key);
    std::string place = "[" + section + "] " + key + ": ";
    return origin.empty() ? place : origin + ": " + place;
}

int parseInteger(const std::string& section, const std::string& key, const std::string& value)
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
        throw RuvixError(where(section, key) +
                         format1(tr("the value \"%s\" is not a whole number"), shorten(value)));
    // Whole numbers of any width are accepted as long as the setting can hold them.
    unsigned long long magnitude = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
    unsigned long long bound = negative ? static_cast<unsigned long long>(INT_MAX) + 1 : INT_MAX;
    if (ec != std::errc() || end != digits.data() + digits.size() || magnitude > bound)
        throw RuvixError(where(section, key) +
                         format1(tr("the value \"%s\" is too large"), shorten(value)));
    return negative ? static_cast<int>(-static_cast<long long>(magnitude)) : static_cast<int>(magnitude);
}

bool parseBoolean(const std::string& section, const std::string& key, const std::string& value)
{
    std::string word = lowerAscii(value);
    if (word == "1" || word == "yes" || word == "true" || word == "on")
        return true;
    if (word == "0" || word == "no" || word == "false" || word == "off")
        return false;
    throw RuvixError(where(section, key) +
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

// Temporary files are handed to tools that run in other folders, and a
// relative name starting with "-" would read as an option: the folder is
// kept absolute.
void makeTemporaryFolderAbsolute()
{
    std::string& folder = Globals::other_temporary;
    if (folder.empty() || fs::path(folder).is_absolute())
        return;
    std::error_code ec;
    fs::path absolute = fs::absolute(folder, ec);
    if (!ec)
        folder = absolute.lexically_normal().string();
}

}  // namespace

void initialize() { parser = std::make_unique<IniParser>(); }

std::string getMediaConfiguration(const std::string& source)
{
    std::string name;
    if (Globals::isDiscSource(source)) {
        for (char c : source)
            if (c != '/' && c != '\\' && c != ':')
                name += c;
    } else {
        std::size_t slash = source.find_last_of('/');
        name = slash == std::string::npos ? source : source.substr(slash + 1);
    }
    std::string file = name + ".ini";
    // A file source named "config" would get the user configuration file itself
    // (compared without case, as some file systems do). Such a source keeps its
    // settings in "<name>.media.cfg" instead: every other per-media file ends in
    // ".ini", so this name can be no other source's file nor the user's.
    if (lowerAscii(file) == lowerAscii(fs::path(Globals::USERFILECONFIG).filename().string()))
        file = name + ".media.cfg";
    return (fs::path(configurationFolder()) / file).string();
}

void loadConfiguration(const std::string& source)
{
    std::string file = Globals::USERFILECONFIG;
    if (!source.empty()) {
        std::string media = getMediaConfiguration(source);
        if (isRegularFile(media))
            file = media;
    }
    IniParser& ini = shared();
    ini.readFile(file);  // a missing or unopenable file changes nothing
    for (const std::string& section : Globals::sections())
        ini.addSection(section);

    for (const Globals::Setting& s : Globals::settings()) {
        if (!ini.has(s.section, s.name))
            continue;
        std::string value = ini.get(s.section, s.name);
        std::visit(
            [&](auto* variable) {
                using T = std::remove_pointer_t<decltype(variable)>;
                if constexpr (std::is_same_v<T, int>)
                    *variable = parseInteger(s.section, s.name, value);
                else if constexpr (std::is_same_v<T, bool>)
                    *variable = parseBoolean(s.section, s.name, value);
                else
                    *variable = Globals::Decode(value);
            },
            s.variable);
    }
    makeTemporaryFolderAbsolute();
}

void saveConfiguration(const std::string& source)
{
    std::string target = source.empty() ? Globals::USERFILECONFIG : getMediaConfiguration(source);
    IniParser& ini = shared();
    for (const std::string& section : Globals::sections()) {
        ini.addSection(section);
        for (const Globals::Setting& s : Globals::settings()) {
            if (section != s.section)
                continue;
            std::string value = std::visit(
                [](auto* variable) -> std::string {
                    using T = std::remove_pointer_t<decltype(variable)>;
                    if constexpr (std::is_same_v<T, int>)
                        return std::to_string(*variable);
                    else if constexpr (std::is_same_v<T, bool>)
                        return *variable ? "True" : "False";
                    else
                        return escapePercent(Globals::Encode(*variable));
                },
                s.variable);
            ini.set(section, s.name, value);
        }
    }
    try {
        Globals::CreateFolder(fs::path(target).parent_path().string());
        ini.writeFile(target);
    } catch (const std::exception& e) {
        Globals::debug(tr("Cannot save user configuration:") + " " + firstDetail(e));
    }
}

void deleteConfiguration(const std::string& source)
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
