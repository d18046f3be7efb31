#pragma once
// The thirty settings as one value. A table describes each of them once (its
// name, which is also its key in a configuration file, its section and its
// default); defaults, loading, saving and presets all walk that table.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

enum class Quality { Low, Normal, High, DoublePass };
enum class AudioCodec { Mp2, Vorbis, Libgsm };
enum class SubtitleSource { Auto, Disable, File, Sid };

// The words a configuration file stores for each choice.
template <class E>
struct ChoiceWords;
template <>
struct ChoiceWords<Quality> {
    static constexpr std::array<std::pair<Quality, std::string_view>, 4> words = {{
        {Quality::Low, "low"}, {Quality::Normal, "normal"}, {Quality::High, "high"}, {Quality::DoublePass, "doublepass"}}};
};
template <>
struct ChoiceWords<AudioCodec> {
    static constexpr std::array<std::pair<AudioCodec, std::string_view>, 3> words = {{
        {AudioCodec::Mp2, "mp2"}, {AudioCodec::Vorbis, "vorbis"}, {AudioCodec::Libgsm, "libgsm"}}};
};
template <>
struct ChoiceWords<SubtitleSource> {
    static constexpr std::array<std::pair<SubtitleSource, std::string_view>, 4> words = {{
        {SubtitleSource::Auto, "auto"}, {SubtitleSource::Disable, "disable"}, {SubtitleSource::File, "file"},
        {SubtitleSource::Sid, "sid"}}};
};

// The word stored for a choice.
template <class E>
std::string textOf(E value)
{
    for (const auto& [choice, word] : ChoiceWords<E>::words)
        if (choice == value)
            return std::string(word);
    return {};
}

// The choice a stored word names; none for any other word.
template <class E>
std::optional<E> choiceOf(std::string_view text)
{
    for (const auto& [choice, word] : ChoiceWords<E>::words)
        if (word == text)
            return choice;
    return std::nullopt;
}

// A setting that is one of a few choices. A configuration file may hold a word
// that names none of them: it is kept as it was (saved back unchanged, and
// refused by name when a source is encoded with it).
template <class E>
class Choice {
public:
    Choice(E value) : text_(textOf(value)) {}  // NOLINT: a choice is its value
    explicit Choice(std::string text) : text_(std::move(text)) {}
    const std::string& text() const { return text_; }
    std::optional<E> value() const { return choiceOf<E>(text_); }
    bool operator==(E value) const { return text_ == textOf(value); }
    bool operator==(const Choice&) const = default;

private:
    std::string text_;
};

struct Settings {
    // Every setting at its default for this platform.
    Settings();
    static Settings defaults() { return Settings(); }
    bool operator==(const Settings&) const = default;

    // GENERAL
    int dpg_version{};
    Choice<Quality> dpg_quality = Quality::Normal;
    std::string dpg_vcddevice;
    std::string dpg_dvddevice;
    std::string other_output;
    std::string other_temporary;
    std::string other_thumbnail;
    int other_previewsize{};
    // VIDEO
    bool video_keepaspect{};
    int video_width{};
    int video_track{};
    bool video_autotrack{};
    int video_height{};
    int video_bitrate{};
    int video_fps{};
    bool video_autofps{};
    int video_pixel{};
    // AUDIO
    Choice<AudioCodec> audio_codec = AudioCodec::Mp2;
    int audio_track{};
    bool audio_autotrack{};
    int audio_bitrate_mp2{};
    int audio_bitrate_vorbis{};
    int audio_frequency{};
    bool audio_normalize{};
    bool audio_mono{};
    // SUBTITLES
    Choice<SubtitleSource> subtitles_source = SubtitleSource::Auto;
    int subtitles_track{};
    std::string subtitles_file;
    std::string subtitles_font;
    std::string subtitles_encoding;

    // One setting of the table.
    using Member = std::variant<int Settings::*, bool Settings::*, std::string Settings::*,
                                Choice<Quality> Settings::*, Choice<AudioCodec> Settings::*,
                                Choice<SubtitleSource> Settings::*>;
    using Value = std::variant<int, bool, std::string>;  // a choice as its word
    struct Field {
        const char* name;     // also the key in the configuration file
        const char* section;  // GENERAL, VIDEO, AUDIO or SUBTITLES
        Member member;
        Value defaultValue;  // for this platform
    };
    // The thirty settings in the order they are written to a configuration file.
    static const std::vector<Field>& table();
    static const std::vector<std::string>& sections();
    // The field of that name; null for a name that is no setting.
    static const Field* field(std::string_view name);

    // A setting's value (a choice as its word) and the setting set to one.
    Value get(const Field& field) const;
    void set(const Field& field, const Value& value);
};
