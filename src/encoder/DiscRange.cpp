/*
 * Checks a disc source against what the player said about it, and copies a DVD title or chapter
 * range into a work file that can be read like any other source. The small parsers pull title
 * counts, chapter counts, lengths and chapter starts out of the identify output; an empty optional
 * means the output doesn't tell. checkDiscSource() turns these into errors the user can act on,
 * while ChapterCopy::read() uses them to work out how long the range lasts. The copy belongs to
 * the ChapterCopy object and goes with it.
 */
#include "encoder/DiscRange.h"

#include "core/ChildProcess.h"
#include "core/Log.h"
#include "core/ProgressWatchdog.h"
#include "core/RuvixError.h"
#include "core/TextLines.h"
#include "core/Tools.h"
#include "core/Translate.h"
#include "encoder/FailureCause.h"
#include "encoder/ProgressReporter.h"

#include <charconv>
#include <chrono>
#include <thread>
#include <cmath>
#include <filesystem>
#include <string_view>

#include <unistd.h>

namespace Encoder {

namespace {

// The whole text has to be the number: "12" gives 12, while "12a" and an empty text give nothing.
std::optional<int> wholeNumber(std::string_view text)
{
    int value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// from_chars also accepts "inf" and "nan", which would spoil the later sums and comparisons, so
// they are refused here.
std::optional<double> number(std::string_view text)
{
    double value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

std::string_view withoutCarriageReturn(std::string_view line)
{
    while (!line.empty() && (line.back() == '\r' || line.back() == ' '))
        line.remove_suffix(1);
    return line;
}

// The value of the last line "KEY=value".
std::optional<std::string_view> lastValue(const std::string& output, const std::string& key)
{
    std::optional<std::string_view> found;
    for (std::string_view line : TextLines::split(output)) {
        line = withoutCarriageReturn(line);
        if (line.size() > key.size() && line.compare(0, key.size(), key) == 0 && line[key.size()] == '=')
            found = line.substr(key.size() + 1);
    }
    return found;
}

// "hh:mm:ss.mmm" in seconds.
std::optional<double> clockTime(std::string_view text)
{
    double seconds = 0;
    for (int part = 0; part < 3; ++part) {
        const std::size_t colon = part < 2 ? text.find(':') : std::string_view::npos;
        if (part < 2 && colon == std::string_view::npos)
            return std::nullopt;
        const std::optional<double> value = number(text.substr(0, colon));
        if (!value || *value < 0)
            return std::nullopt;
        // Each step moves the sum up one place of 60: "01:02:03.5" gives 1, then 62, then 3723.5.
        seconds = seconds * 60 + *value;
        if (part < 2)
            text.remove_prefix(colon + 1);
    }
    return seconds;
}

// The window's sentence for a disc that cannot be read, then what the player said.
RuvixError noDisc(const std::string& said)
{
    return RuvixError(FailureCause::describe(FailureCause::Kind::NoDisc) + "\n\n" + toolErrorMessage("MPLAYER", said));
}

bool says(const std::string& output, std::string_view words)
{
    return output.find(words) != std::string::npos;
}

}  // namespace

std::optional<ChapterRange> chapterRange(const Source& source)
{
    std::optional<ChapterRange> range = titleRange(source);
    // A first chapter of 0 stands for the whole title, which is no chapter range.
    if (range && range->first == 0)
        return std::nullopt;
    return range;
}

std::optional<ChapterRange> titleRange(const Source& source)
{
    if (!source.isDvd())
        return std::nullopt;
    ChapterRange range;
    range.title = source.number();
    if (source.chapters()) {
        range.first = source.chapters()->first;
        range.last = source.chapters()->second;
    }
    range.device = source.device();
    return range;
}

std::vector<double> chapterStarts(const std::string& identify)
{
    std::vector<double> starts;
    for (std::string_view line : TextLines::split(identify)) {
        line = withoutCarriageReturn(line);
        constexpr std::string_view kKey = "CHAPTERS: ";
        if (line.substr(0, kKey.size()) != kKey)
            continue;
        // A later line replaces the list of an earlier one, so starts of two lines are never
        // mixed.
        starts.clear();
        line.remove_prefix(kKey.size());
        while (!line.empty()) {
            const std::size_t comma = line.find(',');
            // One unreadable time drops the whole list: read() finds a chapter by its position,
            // and a gap would shift all the starts behind it. A comma at the end of the line does
            // no harm, since nothing is left to parse.
            if (std::optional<double> at = clockTime(line.substr(0, comma)))
                starts.push_back(*at);
            else
                return {};
            line = comma == std::string_view::npos ? std::string_view() : line.substr(comma + 1);
        }
    }
    return starts;
}

std::optional<int> titleChapters(const std::string& identify, int title)
{
    const auto value = lastValue(identify, "ID_DVD_TITLE_" + std::to_string(title) + "_CHAPTERS");
    return value ? wholeNumber(*value) : std::nullopt;
}

std::optional<int> discTitles(const std::string& identify)
{
    const auto value = lastValue(identify, "ID_DVD_TITLES");
    return value ? wholeNumber(*value) : std::nullopt;
}

std::optional<double> titleLength(const std::string& identify, int title)
{
    const auto value = lastValue(identify, "ID_DVD_TITLE_" + std::to_string(title) + "_LENGTH");
    return value ? number(*value) : std::nullopt;
}

// Throws when the player's output shows that the source can't be played, and does nothing for
// sources that aren't discs. The order matters: a wrong title or chapter is named first, and the
// general message about the disc comes last, when no better reason was found.
void checkDiscSource(const SourceInfo& info)
{
    if (!info.source.isDisc())
        return;
    const std::string& said = info.identifyOutput;
    // The player names what it could not open, and still ends well.
    if (FailureCause::classify(said) == FailureCause::Kind::NoDisc)
        throw noDisc(said);
    if (info.source.isDvd()) {
        const std::string locator = info.source.locator();
        const std::string titleWord = locator.substr(locator.find("://") + 3);
        if (says(said, "Invalid DVD title number")) {
            const std::optional<int> titles = discTitles(said);
            throw RuvixError(titles ? formatN(tr("The DVD has no title %s: its titles are 1 to %s."),
                                              {titleWord, std::to_string(*titles)})
                                    : format1(tr("The DVD has no title %s."), titleWord));
        }
        if (const std::optional<ChapterRange> range = chapterRange(info.source)) {
            const std::optional<int> chapters = titleChapters(said, range->title);
            // With 12 chapters known, 10-14 is refused because 14 is above 12. Without a count
            // only the lower bound and the order of the two numbers can be checked.
            if (range->first < 1 || range->last < range->first || (chapters && range->last > *chapters))
                throw RuvixError(
                    chapters ? formatN(tr("Title %s of the DVD has no chapters %s-%s: its chapters are 1 to %s."),
                                       {std::to_string(range->title), std::to_string(range->first),
                                        std::to_string(range->last), std::to_string(*chapters)})
                             : formatN(tr("Title %s of the DVD has no chapters %s-%s."),
                                       {std::to_string(range->title), std::to_string(range->first),
                                        std::to_string(range->last)}));
        }
    }
    // Nothing to play at all: the disc could not be read as the source says.
    if (info.video.empty())
        throw noDisc(said);
}

// ---------------------------------------------------------------- ChapterCopy

ChapterCopy::~ChapterCopy()
{
    // The path is set before the copy starts, so an aborted or failed copy is removed too. The
    // object has to live as long as the copy is being read.
    if (!path_.empty())
        ::unlink(path_.c_str());
}

// `last` is passed beside the range because read() may ask for one chapter more than the range
// holds. Without chapters the whole title is dumped.
std::vector<std::string> ChapterCopy::copyArguments(const ChapterRange& range, int last, const std::string& path)
{
    std::vector<std::string> args = {"mplayer", "dvd://" + std::to_string(range.title)};
    if (range.first > 0)
        args.insert(args.end(), {"-chapter", std::to_string(range.first) + "-" + std::to_string(last)});
    if (!range.device.empty())
        args.insert(args.end(), {"-dvd-device", range.device});
    args.insert(args.end(), {"-dumpstream", "-dumpfile", path});
    return args;
}

// An empty result means that no copy was begun: each such return comes before the player starts.
// From then on a failure or the user's abort is thrown.
std::optional<SourceInfo> ChapterCopy::read(const WorkFiles& work, const SourceInfo& disc, const std::string& filename,
                                            ProgressReporter* progress)
{
    const std::optional<ChapterRange> range = titleRange(disc.source);
    if (!range || Tools::which("ffmpeg").empty() || Tools::which("ffprobe").empty())
        return std::nullopt;
    const std::optional<double> length = titleLength(disc.identifyOutput, range->title);
    const bool whole = range->first == 0;
    double rangeSeconds = length.value_or(0);
    bool toTheEnd = true;
    if (!whole) {
        const std::vector<double> starts = chapterStarts(disc.identifyOutput);
        const std::optional<int> chapters = titleChapters(disc.identifyOutput, range->title);
        // The starts are used by chapter number, so there must be exactly one for each chapter of
        // the title.
        if (!chapters || starts.size() != static_cast<std::size_t>(*chapters) || range->last > *chapters)
            return std::nullopt;
        // The range's end: the next chapter's start, or the title's end.
        toTheEnd = range->last == *chapters;
        // No chapter follows the last one, so only the title's length can tell where it ends.
        if (toTheEnd && !length)
            return std::nullopt;
        // With starts 0, 300, 700 and 1200, chapters 2-3 last starts[3] - starts[1] = 900 seconds.
        // Chapters 3-4 of that title, 1500 seconds long, last 1500 - 700 = 800. The first chapter
        // must be at least 1 here, as checkDiscSource() demands.
        rangeSeconds = (toTheEnd ? *length : starts[range->last]) - starts[range->first - 1];
    }
    // A whole title of unknown length arrives here with 0 and isn't copied either.
    if (rangeSeconds <= 0)
        return std::nullopt;

    path_ = work.newFile("disc_");
    // One chapter more than the range: the sound of the range's last
    // pictures is stored beside the next chapter's first ones.
    const std::vector<std::string> command = copyArguments(*range, toTheEnd ? range->last : range->last + 1, path_);
    Log::debug("READ DISC: " + Tools::quotedCommand(command));
    const std::string message = filename + " - " + tr("Reading the disc");
    // Asked once before the player starts, so that an abort made by then costs no disc access.
    if (progress && progress->doProgress(0, message))
        throw RuvixError(tr("Process aborted by user."));
    // The player tells nothing while it copies: the copy's growth is its progress.
    ChildProcess proc(command);
    std::string said;
    {
        using clock = std::chrono::steady_clock;
        ProgressWatchdog watchdog(proc);
        std::uintmax_t copied = 0;
        // The size is looked at every 50 ms, but progress is reported at most once a second.
        auto nextReport = clock::now() + std::chrono::seconds(1);
        std::optional<int> status;
        while (!(status = proc.tryWait())) {
            std::error_code ec;
            const std::uintmax_t size = std::filesystem::file_size(path_, ec);
            // The error code keeps a file that can't be looked at from throwing; such a round just
            // counts as no growth.
            if (!ec && size != copied) {
                copied = size;
                watchdog.moved();
                if (progress && clock::now() >= nextReport) {
                    nextReport = clock::now() + std::chrono::seconds(1);
                    if (progress->doProgress(0, message)) {
                        // The player is ended before the throw, so it doesn't go on writing to a
                        // file that is about to be removed.
                        proc.terminate();
                        throw RuvixError(tr("Process aborted by user."));
                    }
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        said = proc.readAll();
        // Asked before the exit status, so that a stalled player is reported as stalled and not as
        // an ordinary failure.
        if (watchdog.fired())
            throw RuvixError(ProgressWatchdog::stalledMessage("mplayer", said));
        std::error_code ec;
        // An empty copy is a failure even with status 0. On an error file_size() returns a huge
        // value, not 0, so `ec` has to be tested as well, and after the call.
        if (*status != 0 || std::filesystem::file_size(path_, ec) == 0 || ec)
            throw RuvixError(toolErrorMessage("MPLAYER", said));
    }

    SourceInfo copy = probeSource(Source::file(path_));
    const VideoTrack* video = copy.videoTrack();
    // Without the time of the first picture the range has no place on the copy's time line.
    if (!copy.streamsProbed || !video || !video->start)
        throw RuvixError(toolErrorMessage("MPLAYER", said));
    // The first picture that can be decoded on its own starts the range; the
    // next chapter's starts as far after it as the disc's chapter table says.
    copy.from = video->start;
    // A first picture at 0.5 and a range of 900 seconds give 0.5 to 900.5; the extra chapter in
    // the copy lies behind that end. `length` is therefore the range's, not the copy's.
    copy.to = *video->start + rangeSeconds;
    copy.length = rangeSeconds;
    return copy;
}

}  // namespace Encoder
