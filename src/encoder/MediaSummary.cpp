/*
 * Turns what is known about a source into labelled lines and lays them out as aligned text. Small
 * formatters build one value each and return an empty string for what is unknown; joined drops
 * empty parts, and mediaSummary drops a line whose value is still empty. The resulting lines go to
 * summaryText, which needs the whole list before it can place the value column. The file size
 * comes in from outside, and sourceFileSize is one way to get it.
 */
#include "encoder/MediaSummary.h"

#include "core/LanguageNames.h"
#include "core/TrackNumbers.h"
#include "core/Translate.h"

#include <glib.h>

#include <charconv>
#include <cmath>
#include <filesystem>
#include <memory>

namespace Encoder {

namespace {

// "1:02:03", or "4:05" under an hour.
std::string clock(double seconds)
{
    // Rounded before it is split, so 59.6 seconds become 1:00 and not 0:60. Negative input counts
    // as zero.
    const long total = std::lround(std::max(0.0, seconds));
    // 3723 seconds give 1 hour, 62 % 60 = 2 minutes and 3 seconds, shown as "1:02:03".
    const long hours = total / 3600, minutes = total / 60 % 60, rest = total % 60;
    auto two = [](long n) { return (n < 10 ? "0" : "") + std::to_string(n); };
    if (hours > 0)
        return std::to_string(hours) + ":" + two(minutes) + ":" + two(rest);
    return std::to_string(minutes) + ":" + two(rest);
}

// "12.3 MB" in the desktop's own units and words.
std::string bytes(std::uintmax_t size)
{
    // GLib hands over a newly allocated string, which has to be released with g_free and not with
    // delete.
    std::unique_ptr<char, decltype(&g_free)> text(g_format_size(size), &g_free);
    return text ? std::string(text.get()) : std::to_string(size);
}

// Up to three decimals, without trailing zeros: 25, 29.97, 23.976.
std::string number(double value)
{
    char text[32];
    auto [end, error] = std::to_chars(text, text + sizeof text, std::round(value * 1000.0) / 1000.0,
                                      std::chars_format::fixed, 3);
    // A value too long for the buffer gives an empty string.
    if (error != std::errc())
        return {};
    std::string s(text, end);
    // The three fixed decimals guarantee a point that stops this loop before the whole part:
    // "30.000" becomes "30." and then "30", never "3". 29.97003 is printed as "29.970" and ends as
    // "29.97".
    while (s.back() == '0')
        s.pop_back();
    if (s.back() == '.')
        s.pop_back();
    return s;
}

// Skipping the empty parts here lets callers pass unknown values without leaving stray commas. If
// all parts are empty, so is the result.
std::string joined(std::initializer_list<std::string> parts)
{
    std::string text;
    for (const std::string& part : parts) {
        if (part.empty())
            continue;
        if (!text.empty())
            text += ", ";
        text += part;
    }
    return text;
}

// An empty title stays empty instead of becoming a pair of quotes, so that joined can drop it.
std::string quoted(const std::string& title)
{
    return title.empty() ? title : "\u201c" + title + "\u201d";
}

// The player names a format it reads from a disc by its number: the codecs
// those numbers stand for, and nothing for a number a user could not read.
std::string codecName(const std::string& codec)
{
    static const std::pair<const char*, const char*> known[] = {
        {"0x10000001", "mpeg1video"}, {"0x10000002", "mpeg2video"}, {"0x10000004", "mpeg4"},
        {"0x10000005", "h264"},       {"1", "pcm"},                 {"80", "mp2"},
        {"85", "mp3"},                {"8192", "ac3"},              {"8193", "dts"},
        {"65536", "lpcm"},            {"65537", "lpcm"},
    };
    for (const auto& [number, name] : known)
        if (codec == number)
            return name;
    // An empty codec also ends here, since the search for a non-digit finds nothing in it. A name
    // such as "h264" contains letters and passes through unchanged.
    if (codec.starts_with("0x") || codec.find_first_not_of("0123456789") == std::string::npos)
        return {};
    return codec;
}

std::string picture(const VideoTrack& v)
{
    std::string size;
    // One dimension alone says nothing useful, so the size needs both.
    if (v.width > 0 && v.height > 0)
        size = std::to_string(v.width) + "\u00d7" + std::to_string(v.height);
    std::string rate;
    if (v.fps > 0)
        rate = format1(tr("%s frames per second"), number(v.fps));
    std::string turn;
    if (v.rotation != 0)
        turn = format1(tr("turned %s°"), std::to_string(v.rotation));
    return joined({codecName(v.codec), size, rate, turn});
}

std::string sound(const AudioTrack& a)
{
    std::string rate;
    if (a.rate > 0)
        rate = std::to_string(a.rate) + " Hz";
    std::string channels;
    // The count is used twice: as a number to choose the plural form, then as text to fill it in.
    if (a.channels > 0)
        channels = format1(trPlural("%s channel", "%s channels", static_cast<unsigned long>(a.channels)),
                           std::to_string(a.channels));
    return joined({codecName(a.codec), rate, channels, languageName(a.language), quoted(a.title)});
}

std::string subtitle(const SubtitleTrack& s)
{
    return joined({codecName(s.format), languageName(s.language), quoted(s.title), s.forced ? tr("forced") : std::string()});
}

// The number of characters a UTF-8 text takes in a fixed-width font.
std::size_t columns(const std::string& text)
{
    // UTF-8 continuation bytes have the form 10xxxxxx and are not counted, so "é" is two bytes but
    // one column.
    std::size_t count = 0;
    for (unsigned char c : text)
        count += (c & 0xC0) != 0x80;
    return count;
}

}  // namespace

std::vector<SummaryLine> mediaSummary(const SourceInfo& info, std::optional<std::uintmax_t> fileSize)
{
    std::vector<SummaryLine> lines;
    // An empty value adds no line. This is how an unknown container disappears from the summary.
    auto add = [&lines](std::string label, std::string value) {
        if (!value.empty())
            lines.push_back({std::move(label), std::move(value)});
    };
    // A length of zero is treated like an unknown one.
    if (info.length && *info.length > 0)
        add(tr("Length"), clock(*info.length));
    if (fileSize)
        add(tr("Size"), bytes(*fileSize));
    add(tr("Container"), info.container);

    // Several tracks of a kind are told apart by the numbers the pages show for them.
    for (const VideoTrack& v : info.video)
        add(info.video.size() == 1 ? tr("Video") : format1(tr("Video track %s"), std::to_string(TrackNumbers::shown(v.id))), picture(v));
    if (info.video.empty())
        add(tr("Video"), tr("none"));
    for (const AudioTrack& a : info.audio) {
        // A track with nothing known about it still gets a line, because the fallback text keeps
        // add from dropping it.
        const std::string value = sound(a);
        add(format1(tr("Sound track %s"), std::to_string(TrackNumbers::shown(a.id))), value.empty() ? tr("unknown format") : value);
    }
    if (info.audio.empty())
        add(tr("Sound"), tr("none"));
    for (const SubtitleTrack& s : info.subtitles) {
        const std::string value = subtitle(s);
        add(format1(tr("Subtitle track %s"), std::to_string(TrackNumbers::shown(s.id))), value.empty() ? tr("unknown format") : value);
    }
    if (info.subtitles.empty())
        add(tr("Subtitles"), tr("none"));
    return lines;
}

// The first pass builds the labels with their colons and finds the widest; the second pads to it.
// labels[i] belongs to lines[i] throughout.
std::string summaryText(const std::vector<SummaryLine>& lines)
{
    std::vector<std::string> labels;
    std::size_t width = 0;
    for (const SummaryLine& line : lines) {
        labels.push_back(format1(tr("%s:"), line.label));
        width = std::max(width, columns(labels.back()));
    }
    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // width is the maximum over these same labels, so the subtraction cannot wrap below zero.
        // With "Container:" (10 columns) as the longest, "Size:" (5) gets 6 spaces and
        // "Container:" gets 1.
        text += labels[i] + std::string(width - columns(labels[i]) + 1, ' ') + lines[i].value;
        if (i + 1 < lines.size())
            text += "\n";
    }
    return text;
}

std::optional<std::uintmax_t> sourceFileSize(const Source& source)
{
    if (source.isDisc())
        return std::nullopt;
    // With an error code, file_size reports a missing or unreadable file here instead of throwing,
    // and the caller simply gets no size.
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(source.text(), error);
    if (error)
        return std::nullopt;
    return size;
}

}  // namespace Encoder
