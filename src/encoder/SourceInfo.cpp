/*
 * Finds out what a source holds: it runs mplayer's identify mode and, for a file, ffprobe if it is
 * installed, and turns their output into one SourceInfo. The player's output is parsed first and
 * creates the tracks; the probe's output then refines the tracks it can match and adds none. What
 * ffprobe alone knows can therefore be missing, and streamsProbed tells whether its streams were
 * read. The parsers work on text and start no process. Most numbers that cannot be read become 0
 * or an empty optional, which later steps take as unknown.
 */
#include "encoder/SourceInfo.h"

#include "core/ChildProcess.h"
#include "core/Log.h"
#include "core/ProgressWatchdog.h"
#include "core/RuvixError.h"
#include "core/TextLines.h"
#include "core/Tools.h"
#include "core/Translate.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdint>
#include <filesystem>

#include <unistd.h>
#include <map>
#include <memory>
#include <string_view>

namespace Encoder {

namespace {

// Takes the text as a whole or not at all: std::from_chars skips no leading blanks and ignores the
// locale's decimal sign, and the end test turns away a rest such as in "25fps". It does accept
// "inf" and "nan", so the finite test is needed to keep them out of later divisions and rounding.
std::optional<double> parseDouble(std::string_view text)
{
    double value = 0;
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || ptr != text.data() + text.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

// The same whole-text rule for integers: "48000" is read, while "48000 Hz", "1.5" and a number too
// large for long long give nothing.
std::optional<long long> parseInteger(std::string_view text)
{
    long long value = 0;
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || ptr != text.data() + text.size())
        return std::nullopt;
    return value;
}

// Folds a missing value and one outside the range of int into 0, so the caller cannot tell them
// from a real 0. This suits sizes, rates and channel counts, where 0 means unknown.
int toInt(std::optional<long long> value)
{
    return value && *value >= INT_MIN && *value <= INT_MAX ? static_cast<int>(*value) : 0;
}

// "30000/1001" or "16:9" as a number; 0 for "0/0", "N/A" and the like.
double parseRatio(std::string_view text, char separator)
{
    // Without the separator the text is read as a plain number, so "25" gives 25. With it, both
    // parts must be above zero: "30000/1001" gives about 29.97, and "0:1" gives 0.
    std::size_t at = text.find(separator);
    if (at == std::string_view::npos)
        return parseDouble(text).value_or(0);
    std::optional<double> num = parseDouble(text.substr(0, at)), den = parseDouble(text.substr(at + 1));
    if (!num || !den || *den == 0 || *num <= 0 || *den < 0)
        return 0;
    return *num / *den;
}

// The value of the last whole line "KEY=" followed by characters of `allowed` only.
std::optional<std::string> lastValue(const std::string& output, std::string_view key, std::string_view allowed)
{
    // A later line with a bad value does not clear an earlier good one: "ID_VIDEO_WIDTH=720"
    // followed by "ID_VIDEO_WIDTH=abc" still gives 720. A line that ends right after the key is
    // skipped as well.
    std::optional<std::string> found;
    for (std::string_view line : TextLines::split(output)) {
        if (line.size() <= key.size() || line.substr(0, key.size()) != key)
            continue;
        std::string_view value = line.substr(key.size());
        if (value.find_first_not_of(allowed) == std::string_view::npos)
            found = std::string(value);
    }
    return found;
}

std::string_view withoutCarriageReturn(std::string_view line)
{
    if (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    return line;
}

// Finds the track with this id or appends one, so that lines about the same track meet in one
// entry whatever their order. The reference points into the vector and may dangle once another
// track is appended, so use it before asking for the next one.
template <typename Track>
Track& trackWithId(std::vector<Track>& tracks, int id)
{
    for (Track& track : tracks)
        if (track.id == id)
            return track;
    tracks.push_back(Track{});
    tracks.back().id = id;
    return tracks.back();
}

// "ID_AID_3_LANG" -> 3 and "LANG" for the prefix "ID_AID_".
bool splitTrackKey(std::string_view key, std::string_view prefix, int& id, std::string_view& field)
{
    // id and field are written on success alone. The first underscore behind the prefix ends the
    // number: "ID_SID_12_NAME" gives 12 and "NAME", while "ID_SID_12" has no field and is refused.
    if (key.substr(0, prefix.size()) != prefix)
        return false;
    key.remove_prefix(prefix.size());
    std::size_t underscore = key.find('_');
    if (underscore == std::string_view::npos)
        return false;
    std::optional<long long> number = parseInteger(key.substr(0, underscore));
    if (!number || *number < 0 || *number > INT_MAX)
        return false;
    id = static_cast<int>(*number);
    field = key.substr(underscore + 1);
    return true;
}

// "[lavf] stream 2: subtitle (ssa), -sid 0, -slang fre": the stream index, its
// kind, the format and the player's number for it.
struct StreamLine {
    int stream = -1;
    std::string kind;  // "video", "audio", "subtitle"
    std::string format;
    int id = -1;
};

std::optional<StreamLine> parseStreamLine(std::string_view line)
{
    constexpr std::string_view prefix = "[lavf] stream ";
    if (line.substr(0, prefix.size()) != prefix)
        return std::nullopt;
    line.remove_prefix(prefix.size());
    // The cut is made at colon and blank together; what stands before it is the stream index, and
    // the search for kind, format and number goes on behind it.
    std::size_t colon = line.find(": ");
    if (colon == std::string_view::npos)
        return std::nullopt;
    StreamLine result;
    result.stream = toInt(parseInteger(line.substr(0, colon)));
    line.remove_prefix(colon + 2);
    std::size_t blank = line.find(' ');
    result.kind = std::string(line.substr(0, blank));
    std::size_t open = line.find('('), close = line.find(')');
    if (open != std::string_view::npos && close != std::string_view::npos && close > open)
        result.format = std::string(line.substr(open + 1, close - open - 1));
    for (std::string_view flag : {std::string_view("-vid "), std::string_view("-aid "), std::string_view("-sid ")}) {
        std::size_t at = line.find(flag);
        if (at == std::string_view::npos)
            continue;
        std::string_view rest = line.substr(at + flag.size());
        // The number ends at the first character that is no digit, such as the comma in "-sid 0,
        // -slang fre". If the digits run to the end of the line, the position is npos and substr
        // takes the whole rest.
        std::size_t end = rest.find_first_not_of("0123456789");
        if (std::optional<long long> id = parseInteger(rest.substr(0, end)))
            result.id = toInt(id);
    }
    // A line with none of the three flags still has id -1 and is dropped, because without the
    // player's number it could not be joined to a track.
    if (result.id < 0 || result.stream < 0)
        return std::nullopt;
    return result;
}

// The stream probe's flat output, stream by stream: field name -> value
// (quotes and escapes removed).
struct Probed {
    std::map<int, std::map<std::string, std::string>> streams;
    std::map<std::string, std::string> format;
    std::map<int, std::map<std::string, std::string>> packets;  // the first ones, in the file's order
};

std::string unquote(std::string_view value)
{
    // A value without quotes at both ends, such as a bare number, is returned as it stands.
    if (value.size() < 2 || value.front() != '"' || value.back() != '"')
        return std::string(value);
    value = value.substr(1, value.size() - 2);
    std::string text;
    for (std::size_t i = 0; i < value.size(); ++i) {
        char c = value[i];
        // The backslash and the character behind it are consumed together. Otherwise an escaped
        // backslash followed by the letter n would be read as a line feed. A backslash at the very
        // end has nothing to escape and stays.
        if (c == '\\' && i + 1 < value.size()) {
            char next = value[++i];
            c = next == 'n' ? '\n' : next == 'r' ? '\r' : next == 't' ? '\t' : next;
        }
        text += c;
    }
    return text;
}

// Sorts each "key=value" line by the prefix of its key. The line
// streams.stream.0.tags.language="fre" is stored as streams[0]["tags.language"] = "fre": the first
// dot behind the prefix ends the index, and later dots belong to the field's name. The maps are
// ordered by index, which gives later steps the streams and packets in the file's order.
Probed parseFlat(const std::string& output)
{
    Probed probed;
    constexpr std::string_view streamPrefix = "streams.stream.";
    constexpr std::string_view formatPrefix = "format.";
    constexpr std::string_view packetPrefix = "packets.packet.";
    for (std::string_view line : TextLines::split(output)) {
        line = withoutCarriageReturn(line);
        std::size_t equals = line.find('=');
        if (equals == std::string_view::npos)
            continue;
        std::string_view key = line.substr(0, equals);
        std::string value = unquote(line.substr(equals + 1));
        const bool isStream = key.substr(0, streamPrefix.size()) == streamPrefix;
        if (isStream || key.substr(0, packetPrefix.size()) == packetPrefix) {
            key.remove_prefix(isStream ? streamPrefix.size() : packetPrefix.size());
            std::size_t dot = key.find('.');
            std::optional<long long> index = parseInteger(key.substr(0, dot));
            if (!index || dot == std::string_view::npos || *index < 0 || *index > INT_MAX)
                continue;
            (isStream ? probed.streams : probed.packets)[static_cast<int>(*index)][std::string(key.substr(dot + 1))] =
                value;
        } else if (key.substr(0, formatPrefix.size()) == formatPrefix) {
            probed.format[std::string(key.substr(formatPrefix.size()))] = value;
        }
    }
    return probed;
}

// "N/A" counts as missing, just like a field that was not printed, so callers need to test for the
// empty string alone.
std::string field(const std::map<std::string, std::string>& fields, const std::string& name)
{
    auto it = fields.find(name);
    return it == fields.end() || it->second == "N/A" ? std::string() : it->second;
}

std::optional<double> timeField(const std::map<std::string, std::string>& fields, const std::string& name)
{
    return parseDouble(field(fields, name));
}

// The turn a picture needs, from the display matrix or the older tag: 0, 90, 180 or 270.
int rotationOf(const std::map<std::string, std::string>& fields)
{
    std::string value;
    for (const auto& [name, text] : fields)
        if (name.starts_with("side_data_list.") && name.ends_with(".rotation"))
            value = text;
    // The older tag is asked when the side data named no rotation; if both are present, the side
    // data wins.
    if (value.empty())
        value = field(fields, "tags.rotate");
    std::optional<double> degrees = parseDouble(value);
    if (!degrees)
        return 0;
    // Rounds to the nearest quarter turn and brings it into 0 to 3. A remainder in C++ keeps the
    // sign of the dividend, hence the added 4: -90 gives quarter -1, then 3, so 270; 450 gives
    // quarter 5, then 1, so 90.
    long long quarter = std::llround(*degrees / 90.0);
    return static_cast<int>(((quarter % 4) + 4) % 4) * 90;
}

// From the first probed packets of `stream`: the pictures at the start
// whose packets carry no time at all (they come before the first packet with
// a decoding time, between packets that carry only their showing time), and
// the earliest time stamp of the others (nothing when no timed one follows
// them); or, when the first packet carries only its decoding time, the
// decoder's reorder delay in frames.
void findUntimedStart(const Probed& probed, int stream, const std::map<std::string, std::string>& fields,
                      VideoTrack& track)
{
    int untimed = 0;
    bool first = true, onlyDecodingTimes = false, decoding = false;
    std::optional<double> earliest;
    for (const auto& [index, packet] : probed.packets) {
        // The probe lists the packets of all streams mixed. A packet whose stream index cannot be
        // read yields an empty optional, which equals no stream, and is skipped too.
        if (parseInteger(field(packet, "stream_index")) != stream)
            continue;
        const std::optional<double> pts = timeField(packet, "pts_time"), dts = timeField(packet, "dts_time");
        // The first packet of the stream alone decides this, so a later packet without a showing
        // time does not change it.
        if (first && !pts && dts)
            onlyDecodingTimes = true;
        first = false;
        decoding = decoding || dts;
        // Packets that carry just a showing time do not stop the count, but the first decoding
        // time does: after it, a packet without times is no longer at the start. The earliest time
        // is a minimum because showing times need not rise in file order.
        if (!pts && !dts && !decoding)
            ++untimed;
        else if (pts)
            earliest = earliest ? std::min(*earliest, *pts) : *pts;
    }
    // Uses the rates the caller has already stored in the track. Without a rate, a number of
    // pictures cannot be turned into seconds, and the track stays as it was.
    const double rate = track.fps > 0 ? track.fps : track.averageFps;
    if (rate <= 0)
        return;
    if (onlyDecodingTimes) {
        // A missing field gives 0 frames, and the upper limit keeps an absurd value out of the
        // later timing.
        track.lateFrames = std::clamp(toInt(parseInteger(field(fields, "has_b_frames"))), 0, 16);
    } else if (untimed > 0 && earliest) {
        track.untimedFrames = untimed;
        track.timedStart = earliest;
        // Moves the start back by the time the untimed pictures take. Two of them at 25 frames per
        // second before an earliest time of 0.08 s give 0.08 - 2 / 25 = 0.
        track.start = *earliest - untimed / rate;
    }
}

// The track of a probed stream: the one the player named for that stream
// index, else the one at the same place among the player's tracks of that
// kind (when both list as many), else none.
template <typename Track>
Track* matchTrack(std::vector<Track>& tracks, int stream, std::size_t position, std::size_t probedCount,
                  bool playerNamedStreams)
{
    for (Track& track : tracks)
        if (track.stream == stream)
            return &track;
    // Once the player has named stream indexes, a miss means that it did not list this stream, and
    // going by place could describe the wrong track. The same holds when the counts differ: with
    // two sounds on one side and three on the other, nothing tells which one is left out.
    if (playerNamedStreams || tracks.size() != probedCount || position >= tracks.size())
        return nullptr;
    // Storing the index marks the track as matched; pictureRatio does not use the probed size of a
    // track without one.
    tracks[position].stream = stream;
    return &tracks[position];
}

// The stream probe could not read a file the player can: the encode goes on
// without what only the probe knows.
void warnUnprobed(const Source& source, const std::string& said)
{
    // The first line that is not empty serves as the reason, and the rest of the output is
    // dropped.
    std::string reason;
    for (std::string_view line : TextLines::split(said)) {
        line = withoutCarriageReturn(line);
        if (!line.empty()) {
            reason = std::string(line);
            break;
        }
    }
    std::string message = fillNamed(tr("ffprobe cannot read %(file)s; it is encoded without its rotation, its time "
                                       "stamps and its styled subtitles"),
                                    {{"%(file)s", source.displayName()}});
    if (!reason.empty())
        message += " (" + reason + ")";
    Log::debug("WARNING: " + message);
}

}  // namespace

// ---------------------------------------------------------------- tracks

bool SubtitleTrack::isText() const
{
    // format holds the player's name for the format until the probe supplies its codec name, so
    // the list has to cover the names of both tools. An empty or unlisted name counts as no text.
    static const char* const kText[] = {"ass",  "ssa",      "subrip", "srt",      "mov_text", "webvtt",
                                        "text", "microdvd", "subviewer", "subviewer1", "sami", "realtext",
                                        "mpl2", "jacosub",  "pjs",    "stl",      "vplayer", "eia_608"};
    return std::find(std::begin(kText), std::end(kText), format) != std::end(kText);
}

bool SubtitleTrack::isStyled() const
{
    return format == "ass" || format == "ssa";
}

// Without an id the first track is taken. An id that no track has gives nullptr instead of falling
// back on the first, so the caller must test the result. The pointer leads into this object's own
// list and is good until that list changes or the object goes.
const VideoTrack* SourceInfo::videoTrack(std::optional<int> id) const
{
    if (!id)
        return video.empty() ? nullptr : &video.front();
    for (const VideoTrack& track : video)
        if (track.id == *id)
            return &track;
    return nullptr;
}

const AudioTrack* SourceInfo::audioTrack(std::optional<int> id) const
{
    // Without an id, a track flagged as default goes before the first one. The flag comes from
    // ffprobe's stream disposition; when no track carries it, the first track is taken.
    if (!id) {
        for (const AudioTrack& track : audio)
            if (track.isDefault)
                return &track;
        return audio.empty() ? nullptr : &audio.front();
    }
    for (const AudioTrack& track : audio)
        if (track.id == *id)
            return &track;
    return nullptr;
}

const SubtitleTrack* SourceInfo::subtitleTrack(int id) const
{
    for (const SubtitleTrack& track : subtitles)
        if (track.id == id)
            return &track;
    return nullptr;
}

std::optional<long long> SourceInfo::channelCount() const
{
    return probeChannelCount(identifyOutput);
}

std::optional<double> SourceInfo::pictureRatio(const std::string& filename) const
{
    // The probed stream knows the picture as it is shown; otherwise the player's words count.
    const VideoTrack* track = streamsProbed ? videoTrack() : nullptr;
    // The probed numbers count for a track that has a stream index and a usable size. In every
    // other case the player's output decides, and that path can throw or give nothing.
    if (!track || track->stream < 0 || track->width <= 0 || track->height <= 0)
        return probeAspectRatio(identifyOutput, filename);
    // The named display ratio goes before the size because pixels need not be square. An aspect of
    // 0 means that none was named: 1920 x 1080 then gives 1.7778.
    double ratio = track->aspect > 0 ? track->aspect
                                     : static_cast<double>(track->width) / static_cast<double>(track->height);
    // Four decimals, as the player writes its ratios: the same sizes as before.
    ratio = std::round(ratio * 10000.0) / 10000.0;
    // Turned on its side, the picture swaps width and height, so the ratio is inverted and rounded
    // again: 1.7778 becomes 0.5625.
    if (track->sideways())
        ratio = std::round(10000.0 / ratio) / 10000.0;
    return ratio;
}

// ---------------------------------------------------------------- parsing

namespace {

// The picture, sound and timing values of an identify run: they describe the
// track the player opened; the last line counts (the player corrects itself
// as it goes).
struct PlayingTracks {
    // Values are gathered here and not written into a track at once, because the track may be
    // listed further down in the output or not at all. An empty optional means that no usable
    // value was read.
    std::optional<std::string> videoCodec, videoFormat, audioCodec, audioFormat;
    std::optional<int> width, height, rate;
    std::optional<double> fps;
};

// A track the player's demuxer lists with its stream index.
void addListedStream(SourceInfo& info, const StreamLine& stream)
{
    // Each kind has its own numbering, so "-vid 0" and "-aid 0" end up in different lists. An ID_
    // line with the same number finds the same entry, whichever of the two comes first.
    if (stream.kind == "video") {
        VideoTrack& track = trackWithId(info.video, stream.id);
        track.stream = stream.stream;
        track.codec = stream.format;
    } else if (stream.kind == "audio") {
        AudioTrack& track = trackWithId(info.audio, stream.id);
        track.stream = stream.stream;
        track.codec = stream.format;
    } else if (stream.kind == "subtitle") {
        SubtitleTrack& track = trackWithId(info.subtitles, stream.id);
        track.stream = stream.stream;
        track.format = stream.format;
    }
}

// A sound or subtitle track's language ("LANG") or title ("NAME").
template <typename Track>
void nameTrack(Track& track, std::string_view what, std::string_view value)
{
    if (what == "LANG")
        track.language = std::string(value);
    else if (what == "NAME")
        track.title = std::string(value);
}

// A track's number, language or title ("ID_AUDIO_ID=", "ID_AID_1_LANG=", ...);
// false for any other key.
bool readTrackKey(SourceInfo& info, std::string_view key, std::string_view value)
{
    int id = 0;
    std::string_view what;
    // Text that is no number, or a negative one, creates no track. The key still counts as
    // handled, so it is not passed on to readPlayingKey.
    auto number = [&]() -> std::optional<int> {
        if (auto n = parseInteger(value); n && *n >= 0)
            return toInt(n);
        return std::nullopt;
    };
    if (key == "ID_VIDEO_ID") {
        if (auto n = number())
            trackWithId(info.video, *n);
    } else if (key == "ID_AUDIO_ID") {
        if (auto n = number())
            trackWithId(info.audio, *n);
    } else if (key == "ID_SUBTITLE_ID") {
        if (auto n = number())
            trackWithId(info.subtitles, *n);
    } else if (splitTrackKey(key, "ID_AID_", id, what)) {
        // Naming the track is enough to create it, even if the field is neither LANG nor NAME.
        nameTrack(trackWithId(info.audio, id), what, value);
    } else if (splitTrackKey(key, "ID_SID_", id, what)) {
        nameTrack(trackWithId(info.subtitles, id), what, value);
    } else {
        return false;
    }
    return true;
}

// A value of the playing tracks or of the whole source.
void readPlayingKey(SourceInfo& info, PlayingTracks& playing, std::string_view key, std::string_view value)
{
    // Each assignment replaces the earlier one, which is how the last line comes to count. That
    // also holds for a bad value: a width that cannot be read becomes 0, and such a frame rate
    // empties fps.
    if (key == "ID_VIDEO_WIDTH")
        playing.width = toInt(parseInteger(value));
    else if (key == "ID_VIDEO_HEIGHT")
        playing.height = toInt(parseInteger(value));
    else if (key == "ID_VIDEO_FPS")
        playing.fps = parseDouble(value);
    else if (key == "ID_VIDEO_CODEC")
        playing.videoCodec = std::string(value);
    else if (key == "ID_VIDEO_FORMAT")
        playing.videoFormat = std::string(value);
    else if (key == "ID_AUDIO_CODEC")
        playing.audioCodec = std::string(value);
    else if (key == "ID_AUDIO_FORMAT")
        playing.audioFormat = std::string(value);
    else if (key == "ID_AUDIO_RATE") {
        // A rate of 0 or below is not stored, so it cannot wipe out a good one from an earlier
        // line.
        if (int r = toInt(parseInteger(value)); r > 0)
            playing.rate = r;
    } else if (key == "ID_START_TIME")
        info.start = parseDouble(value);
    else if (key == "ID_DEMUXER")
        info.container = std::string(value);
}

// The first picture and sound tracks get what the player says of the tracks it opened.
void describePlayingTracks(SourceInfo& info, const PlayingTracks& playing, const std::string& output)
{
    // The player can report a picture size without any line that numbers the track. An entry is
    // added for it, since requirePicture refuses a file whose video list is empty.
    if (info.video.empty() && playing.width && playing.height && *playing.width > 0 && *playing.height > 0)
        info.video.push_back(VideoTrack{});
    if (!info.video.empty()) {
        VideoTrack& track = info.video.front();
        track.width = playing.width.value_or(0);
        track.height = playing.height.value_or(0);
        track.fps = playing.fps.value_or(0);
        // A format from the stream list stays; otherwise ID_VIDEO_FORMAT goes before
        // ID_VIDEO_CODEC. The sound track below follows the same order.
        if (track.codec.empty())
            track.codec = playing.videoFormat.value_or(playing.videoCodec.value_or(""));
        // The ratio the player names for its picture (0 when it leaves it to the size).
        if (std::optional<std::string> aspect = lastValue(output, "ID_VIDEO_ASPECT=", "0123456789."))
            track.aspect = parseDouble(*aspect).value_or(0);
    }
    std::optional<long long> channels = probeChannelCount(output);
    if (info.audio.empty() && channels)
        info.audio.push_back(AudioTrack{});
    if (!info.audio.empty()) {
        AudioTrack& track = info.audio.front();
        // probeChannelCount gives LLONG_MAX for a count too large to hold; the clamp makes it
        // INT_MAX before the cast, which would otherwise change the value.
        track.channels = static_cast<int>(std::clamp<long long>(channels.value_or(0), 0, INT_MAX));
        track.rate = playing.rate.value_or(0);
        if (track.codec.empty())
            track.codec = playing.audioFormat.value_or(playing.audioCodec.value_or(""));
    }
}

}  // namespace

SourceInfo parseIdentify(const std::string& output)
{
    SourceInfo info;
    info.identifyOutput = output;
    info.length = probeLength(output);
    PlayingTracks playing;
    for (std::string_view rawLine : TextLines::split(output)) {
        std::string_view line = withoutCarriageReturn(rawLine);
        if (std::optional<StreamLine> stream = parseStreamLine(line)) {
            addListedStream(info, *stream);
            continue;
        }
        // The split is at the first equals sign, so a title such as "a=b" keeps the rest of its
        // text.
        std::size_t equals = line.find('=');
        if (line.substr(0, 3) != "ID_" || equals == std::string_view::npos)
            continue;
        std::string_view key = line.substr(0, equals), value = line.substr(equals + 1);
        if (!readTrackKey(info, key, value))
            readPlayingKey(info, playing, key, value);
    }
    // Has to follow the loop: it fills the first track of each list and adds one where the list is
    // still empty, which is not known before the last line.
    describePlayingTracks(info, playing, output);
    return info;
}

// Call it after parseIdentify, whose tracks it refines. Output without any stream leaves info
// untouched, streamsProbed included.
void addStreamProbe(SourceInfo& info, const std::string& output)
{
    const Probed probed = parseFlat(output);
    if (probed.streams.empty())
        return;
    // Worked out before the loop, because matchTrack stores stream indexes as it goes: asked
    // later, the answer would turn true after the first match by place and stop the others. One
    // named stream of any kind settles it for all kinds.
    const bool named = std::any_of(info.video.begin(), info.video.end(), [](auto& t) { return t.stream >= 0; }) ||
                       std::any_of(info.audio.begin(), info.audio.end(), [](auto& t) { return t.stream >= 0; }) ||
                       std::any_of(info.subtitles.begin(), info.subtitles.end(), [](auto& t) { return t.stream >= 0; });

    // A cover picture is a "video" stream to the probe, and no picture to play.
    auto kindOf = [](const std::map<std::string, std::string>& fields) {
        // With a kind of its own, a cover is not counted among the pictures. A file with one film
        // picture and one cover counts one video stream, and matching by place still works against
        // a single player track.
        std::string kind = field(fields, "codec_type");
        if (kind == "video" && field(fields, "disposition.attached_pic") == "1")
            return std::string("picture");
        return kind;
    };
    // The counts must be complete before the second pass, as matchTrack compares them with the
    // number of the player's tracks. seen gives the place of a stream within its kind.
    std::map<std::string, std::size_t> counts, seen;
    for (const auto& [index, fields] : probed.streams)
        ++counts[kindOf(fields)];

    for (const auto& [index, fields] : probed.streams) {
        const std::string kind = kindOf(fields);
        // Raised before the match is tried, so a stream without a track still takes up its place
        // and the following ones do not shift.
        const std::size_t position = seen[kind]++;
        const std::string codec = field(fields, "codec_name");
        const bool isDefault = field(fields, "disposition.default") == "1";
        if (kind == "video") {
            VideoTrack* track = matchTrack(info.video, index, position, counts[kind], named);
            if (!track)
                continue;
            track->codec = codec.empty() ? track->codec : codec;
            track->width = toInt(parseInteger(field(fields, "width")));
            track->height = toInt(parseInteger(field(fields, "height")));
            track->aspect = parseRatio(field(fields, "display_aspect_ratio"), ':');
            track->fps = parseRatio(field(fields, "r_frame_rate"), '/');
            track->averageFps = parseRatio(field(fields, "avg_frame_rate"), '/');
            track->rotation = rotationOf(fields);
            track->start = timeField(fields, "start_time");
            // Must come last: it needs the two rates set above, and it may replace the start time
            // that was just stored.
            findUntimedStart(probed, index, fields, *track);
        } else if (kind == "audio") {
            AudioTrack* track = matchTrack(info.audio, index, position, counts[kind], named);
            if (!track)
                continue;
            track->codec = codec.empty() ? track->codec : codec;
            track->channels = toInt(parseInteger(field(fields, "channels")));
            track->rate = toInt(parseInteger(field(fields, "sample_rate")));
            // An empty tag leaves the language the player named; the title is treated the same
            // way.
            if (std::string language = field(fields, "tags.language"); !language.empty())
                track->language = language;
            if (std::string title = field(fields, "tags.title"); !title.empty())
                track->title = title;
            track->isDefault = isDefault;
            track->start = timeField(fields, "start_time");
        } else if (kind == "subtitle") {
            SubtitleTrack* track = matchTrack(info.subtitles, index, position, counts[kind], named);
            if (!track)
                continue;
            track->format = codec.empty() ? track->format : codec;
            if (std::string language = field(fields, "tags.language"); !language.empty())
                track->language = language;
            if (std::string title = field(fields, "tags.title"); !title.empty())
                track->title = title;
            track->isDefault = isDefault;
            track->forced = field(fields, "disposition.forced") == "1";
        }
    }
    // Container and start time from the probe replace the player's, unlike the length below.
    if (std::string name = field(probed.format, "format_name"); !name.empty())
        info.container = name;
    if (std::optional<double> start = timeField(probed.format, "start_time"))
        info.start = start;
    // The length the source announces (the player reads it from the file's
    // header) stays; the probe's fills in when the player named none.
    if (std::optional<double> length = timeField(probed.format, "duration"); length && *length > 0 && !info.length)
        info.length = length;
    // Set at the end and for any probed stream, even if no track matched; pictureRatio therefore
    // tests the track as well.
    info.streamsProbed = true;
}

std::optional<double> probeAspectRatio(const std::string& output, const std::string& filename)
{
    // Without a ratio line the result is empty and no error. Digits and dots that form no number,
    // such as "1.2.3", pass this filter and throw below.
    std::optional<std::string> aspect = lastValue(output, "ID_VIDEO_ASPECT=", "0123456789.");
    if (!aspect)
        return std::nullopt;
    std::optional<double> ratio = parseDouble(*aspect);
    if (!ratio)
        throw RuvixError(filename + " - " +
                         format1(tr("The aspect ratio reported by mplayer is not a number: %s"), *aspect));
    if (*ratio != 0)
        return ratio;

    // No ratio of its own: the picture size gives it.
    auto number = [&](std::string_view key) -> std::int64_t {
        std::optional<std::string> value = lastValue(output, key, "0123456789");
        std::optional<long long> n = value ? parseInteger(*value) : std::nullopt;
        return n.value_or(0);
    };
    std::int64_t width = number("ID_VIDEO_WIDTH=");
    std::int64_t height = number("ID_VIDEO_HEIGHT=");
    if (width <= 0 || height <= 0)
        throw RuvixError(filename + " - " +
                         tr("mplayer reported no picture size from which to compute the aspect ratio"));
    // Four decimals: 720 x 576 gives 1.25. An extremely narrow picture can round to 0, as 1 x
    // 30000 does, and is refused below like a missing size, so that a computed ratio is above
    // zero.
    double computed = std::round(static_cast<double>(width) / static_cast<double>(height) * 10000.0) / 10000.0;
    if (computed <= 0)
        throw RuvixError(filename + " - " +
                         tr("mplayer reported no picture size from which to compute the aspect ratio"));
    return computed;
}

// Here the first fitting line counts, not the last as in lastValue. A line with anything but
// digits behind the key is passed over.
std::optional<long long> probeChannelCount(const std::string& output)
{
    constexpr std::string_view key = "ID_AUDIO_NCH=";
    for (std::string_view line : TextLines::split(output)) {
        if (line.size() <= key.size() || line.substr(0, key.size()) != key)
            continue;
        std::string_view digits = line.substr(key.size());
        if (digits.find_first_not_of("0123456789") != std::string_view::npos)
            continue;
        long long count = 0;
        // The text is one or more digits at this point, so the sole way to fail is a number too
        // large for long long.
        auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), count);
        if (ec == std::errc::result_out_of_range)
            return LLONG_MAX;  // absurd, but certainly more than two
        (void)ptr;
        return count;
    }
    return std::nullopt;
}

bool hasAudioTrack(const std::string& output, long long track)
{
    // The whole line is compared, not just its beginning: a search for track 1 must not be
    // satisfied by "ID_AUDIO_ID=10".
    const std::string wanted = "ID_AUDIO_ID=" + std::to_string(track);
    for (std::string_view line : TextLines::split(output))
        if (withoutCarriageReturn(line) == wanted)
            return true;
    return false;
}

std::optional<double> probeLength(const std::string& output)
{
    constexpr std::string_view key = "ID_LENGTH=";
    std::optional<double> length;
    for (std::string_view line : TextLines::split(output)) {
        if (line.substr(0, key.size()) != key)
            continue;
        // The last line decides, also when it is bad: "ID_LENGTH=120.5" followed by
        // "ID_LENGTH=0.00" gives no length. addStreamProbe can then fill in the probe's duration.
        std::optional<double> value = parseDouble(line.substr(key.size()));
        if (value && *value > 0 && *value < 1e9)
            length = value;
        else
            length.reset();
    }
    return length;
}

// ---------------------------------------------------------------- running

std::vector<std::string> identifyArguments(const Source& source)
{
    std::vector<std::string> args;
    if (source.isDisc())
        args = {"mplayer", "-frames", "1", "-vo", "null", "-ao", "null", "-identify"};
    else
        args = {"mplayer", "-frames", "0", "-vo", "null", "-vc", "null", "-ao", "null", "-identify"};
    std::vector<std::string> words = source.arguments();
    args.insert(args.end(), words.begin(), words.end());
    return args;
}

std::vector<std::string> streamProbeArguments(const Source& file)
{
    // The fields asked for here are the ones addStreamProbe and findUntimedStart look up by name.
    // One dropped from the list raises no error; it reads as missing there. The interval ends
    // after 400 packets, counted over all streams, which keeps a long file from being read
    // through.
    return {"ffprobe", "-v", "error", "-show_entries",
            "stream=index,codec_name,codec_type,width,height,display_aspect_ratio,r_frame_rate,avg_frame_rate,"
            "has_b_frames,start_time,channels,sample_rate:stream_tags=language,title,rotate:stream_disposition=default,forced,"
            "attached_pic:stream_side_data=rotation:format=format_name,start_time,duration:"
            // The first packets' time stamps: pictures without any at the start.
            "packet=stream_index,pts_time,dts_time",
            "-read_intervals", "%+#400",
            // Named by its absolute path, as every tool gets a file: a relative
            // name with ":" ("r:1.mp4", "concat:a|b") would be read as a protocol.
            "-of", "flat", file.path()};
}

SourceInfo probeSource(const Source& source)
{
    // Both tools run at once; each is read to its end in turn (neither waits for the other).
    ChildProcess player(identifyArguments(source));
    std::unique_ptr<ChildProcess> prober;
    if (!source.isDisc() && !Tools::which("ffprobe").empty()) {
        // ffprobe is an extra: if it cannot be started, the failure is logged and the player's
        // output has to do.
        try {
            prober = std::make_unique<ChildProcess>(streamProbeArguments(source));
        } catch (const std::exception& e) {
            Log::debug("WARNING: " + firstDetail(e));
        }
    }
    // A probe that does not answer (a tool stopped, a device that hangs)
    // fails the source instead of holding it for ever.
    const std::string said = ProgressWatchdog::readAllWithin(player, "mplayer");
    const int status = player.wait();
    std::string probeSaid;
    // Stays -1 when no probe ran, so its empty output is not taken for a success below.
    int probeStatus = -1;
    if (prober) {
        probeSaid = ProgressWatchdog::readAllWithin(*prober, "ffprobe");
        probeStatus = prober->wait();
    }
    // Tested after both tools have been waited for, so a probe is not left running when the
    // player's failure is thrown.
    if (status != 0)
        throw RuvixError(toolErrorMessage("MPLAYER", said));
    SourceInfo info = parseIdentify(said);
    info.source = source;
    // Output of a failed probe is not parsed, not even in part. The warning is kept for sources
    // with a picture; requirePicture has its own message for a file without one.
    if (probeStatus == 0)
        addStreamProbe(info, probeSaid);
    else if (prober && !info.video.empty())
        warnUnprobed(source, probeSaid);
    return info;
}

void requirePicture(const SourceInfo& info)
{
    // A disc passes even without a video track. For a file the causes are then tried in order, and
    // the order matters: a missing or empty file has no tracks either and would otherwise be
    // called damaged.
    if (info.source.isDisc() || !info.video.empty())
        return;
    const std::string& source = info.source.text();
    std::error_code ec;
    const std::string name = info.source.displayName();
    if (::access(source.c_str(), R_OK) != 0)
        throw RuvixError(format1(tr("The file \"%s\" is gone or cannot be read."), source) + "\n\n" +
                         toolErrorMessage("MPLAYER", info.identifyOutput));
    // On an error file_size returns the largest possible value and not 0, so a file that vanishes
    // between the two calls is not reported as empty.
    if (std::filesystem::is_regular_file(source, ec) && std::filesystem::file_size(source, ec) == 0 && !ec)
        throw RuvixError(format1(tr("%s is empty: there is nothing to encode."), name));
    // The cause on the first line; the player's words behind it.
    const std::string details = "\n\n" + toolErrorMessage("MPLAYER", info.identifyOutput);
    // A sound track shows that the player could read the file, so the two cases get different
    // messages.
    if (info.audio.empty())
        throw RuvixError(format1(tr("%s is not a media file that can be read, or it is damaged."), name) + details);
    throw RuvixError(format1(tr("%s has no picture: it holds only sound, and a DPG file needs a picture."), name) +
                     details);
}

}  // namespace Encoder
