// The thirty settings, described once. Defaults, loading and saving walk this table.
#include "core/Settings.h"

#include <cstdlib>
#include <type_traits>

namespace {

// Platform differences of the defaults live here and nowhere else.
#ifdef _WIN32
const std::string kVcdDevice = "D:";
const std::string kDvdDevice = "D:";
std::string defaultTemporary()
{
    // getenv returns null for an unset variable, and a std::string must not be built from null.
    const char* t = std::getenv("TEMP");
    return t ? t : "";
}
#else
const std::string kVcdDevice = "/dev/cdrom";
const std::string kDvdDevice = "/dev/dvd";
std::string defaultTemporary() { return "/tmp"; }
#endif

// The encoding used for file names; Linux file names are UTF-8.
std::string fileSystemEncoding() { return "utf-8"; }

// Lets get() and set() tell at compile time whether a member is a Choice, which travels as its
// word, or a plain value. It matches the bare type only, so they strip const and reference first.
template <class T>
struct IsChoice : std::false_type {};
template <class E>
struct IsChoice<Choice<E>> : std::true_type {};

}  // namespace

// Each default must hold the type of its member, or a string for a Choice: set() throws on a
// mismatch, and the constructor runs every entry through it. Text is written as std::string
// because a bare literal can also convert to bool.
const std::vector<Settings::Field>& Settings::table()
{
    using S = Settings;
    // Built on the first call, which must come after the device constants above are initialised.
    static const std::vector<Field> fields = {
        {"dpg_version", "GENERAL", &S::dpg_version, 4},
        {"dpg_quality", "GENERAL", &S::dpg_quality, std::string("normal")},
        {"dpg_vcddevice", "GENERAL", &S::dpg_vcddevice, kVcdDevice},
        {"dpg_dvddevice", "GENERAL", &S::dpg_dvddevice, kDvdDevice},
        {"other_output", "GENERAL", &S::other_output, std::string()},
        {"other_temporary", "GENERAL", &S::other_temporary, defaultTemporary()},
        {"other_thumbnail", "GENERAL", &S::other_thumbnail, std::string()},
        {"other_previewsize", "GENERAL", &S::other_previewsize, 10},
        {"video_keepaspect", "VIDEO", &S::video_keepaspect, false},
        {"video_width", "VIDEO", &S::video_width, 256},
        {"video_track", "VIDEO", &S::video_track, 0},
        {"video_autotrack", "VIDEO", &S::video_autotrack, true},
        {"video_height", "VIDEO", &S::video_height, 192},
        {"video_bitrate", "VIDEO", &S::video_bitrate, 288},
        {"video_fps", "VIDEO", &S::video_fps, 15},
        {"video_autofps", "VIDEO", &S::video_autofps, true},
        {"video_pixel", "VIDEO", &S::video_pixel, 3},
        {"audio_codec", "AUDIO", &S::audio_codec, std::string("mp2")},
        {"audio_track", "AUDIO", &S::audio_track, 0},
        {"audio_autotrack", "AUDIO", &S::audio_autotrack, true},
        {"audio_bitrate_mp2", "AUDIO", &S::audio_bitrate_mp2, 128},
        {"audio_bitrate_vorbis", "AUDIO", &S::audio_bitrate_vorbis, 128},
        {"audio_frequency", "AUDIO", &S::audio_frequency, 32000},
        {"audio_normalize", "AUDIO", &S::audio_normalize, false},
        {"audio_mono", "AUDIO", &S::audio_mono, false},
        {"subtitles_source", "SUBTITLES", &S::subtitles_source, std::string("auto")},
        {"subtitles_track", "SUBTITLES", &S::subtitles_track, 0},
        {"subtitles_file", "SUBTITLES", &S::subtitles_file, std::string()},
        {"subtitles_font", "SUBTITLES", &S::subtitles_font, std::string("Sans")},
        {"subtitles_encoding", "SUBTITLES", &S::subtitles_encoding, fileSystemEncoding()},
    };
    return fields;
}

const std::vector<std::string>& Settings::sections()
{
    static const std::vector<std::string> names = {"GENERAL", "VIDEO", "AUDIO", "SUBTITLES"};
    return names;
}

const Settings::Field* Settings::field(std::string_view name)
{
    // Compares the characters, case included. The pointer returned leads into the static table, so
    // it stays valid while the program runs.
    for (const Field& f : table())
        if (name == f.name)
            return &f;
    return nullptr;
}

Settings::Settings()
{
    // Overwrites the initialisers in the class, so the table alone decides the defaults. The
    // Choice members have one there because Choice has no default constructor.
    for (const Field& f : table())
        set(f, f.defaultValue);
}

Settings::Value Settings::get(const Field& field) const
{
    return std::visit(
        [&](auto member) -> Value {
            const auto& value = this->*member;
            // The branch must be chosen at compile time, since the lambda is instantiated for each
            // member type and an int has no text().
            if constexpr (IsChoice<std::decay_t<decltype(value)>>::value)
                return value.text();
            else
                return value;
        },
        field.member);
}

void Settings::set(const Field& field, const Value& value)
{
    std::visit(
        [&](auto member) {
            auto& target = this->*member;
            using T = std::decay_t<decltype(target)>;
            // A word that names no choice is stored as it is, and value() then gives none. Nothing
            // is converted between types: std::get throws std::bad_variant_access when, say, the
            // string "320" is given for video_width, and the member keeps its old value.
            if constexpr (IsChoice<T>::value)
                target = T(std::get<std::string>(value));
            else
                target = std::get<T>(value);
        },
        field.member);
}
