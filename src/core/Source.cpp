/*
 * Turns the text of a media source into a Source and derives its names and arguments from it. Disc
 * texts are checked in parse(), and dvd() and vcd() build such a text and send it through there,
 * so every disc source keeps the same order of words. The later methods rely on that order for a
 * disc; for a file they work from its text, or from the absolute path when arguments are wanted.
 */
#include "core/Source.h"

#include "core/Paths.h"
#include "core/Text.h"
#include "core/RuvixError.h"
#include "core/Translate.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <string_view>

namespace fs = std::filesystem;

namespace {

// Both prefixes must keep the same length: parse() and outputStem() cut either one off with
// kDvd.size().
constexpr std::string_view kDvd = "dvd://";
constexpr std::string_view kVcd = "vcd://";

// Decimal digits only (no sign, no blank).
std::optional<int> digits(std::string_view text)
{
    int value = 0;
    // Checked first because from_chars would accept a minus sign. A number too large for int is
    // refused by the error code below.
    if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos)
        return std::nullopt;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// "A" or "A-B".
std::optional<std::pair<int, int>> chapterRange(std::string_view text)
{
    // "2-5" gives 2 and 5, and "3" gives 3 twice. "2-" and "2-3-4" give nothing, because what
    // follows the first dash must be digits only.
    const std::size_t dash = text.find('-');
    const std::optional<int> first = digits(text.substr(0, dash));
    const std::optional<int> last = dash == std::string_view::npos ? first : digits(text.substr(dash + 1));
    if (!first || !last)
        return std::nullopt;
    return std::make_pair(*first, *last);
}

// A name can be a path component only without separators (and without the
// drive colon of other systems), so no word of a source leads out of the folder.
std::string withoutSeparators(std::string word)
{
    // "/dev/dvd" becomes "devdvd".
    std::erase_if(word, [](char c) { return c == '/' || c == '\\' || c == ':'; });
    return word;
}

// Never returns, so parse() can use a value right after the test that refuses its absence.
[[noreturn]] void refuse(const std::string& text)
{
    throw RuvixError(format1(tr("%s is not a DVD or VCD source: a DVD title is written \"dvd://TITLE "
                                "-dvd-device DEVICE\" (with \"-chapter FIRST-LAST\" after the title for "
                                "some chapters), a VCD track \"vcd://TRACK -cdrom-device DEVICE\"."),
                             text));
}

}  // namespace

bool Source::namesDisc(const std::string& text)
{
    return text.starts_with(kDvd) || text.starts_with(kVcd);
}

Source Source::parse(const std::string& text)
{
    if (!namesDisc(text))
        return file(text);
    const bool dvd = text.starts_with(kDvd);
    Source source;
    source.kind_ = dvd ? Kind::Dvd : Kind::Vcd;
    source.text_ = text;
    source.words_ = Text::words(text, " ");
    const std::optional<int> number = digits(std::string_view(source.words_.front()).substr(kDvd.size()));
    if (!number)
        refuse(text);
    source.number_ = *number;
    const std::string deviceOption = dvd ? "-dvd-device" : "-cdrom-device";
    bool hasDevice = false;
    // Words after the first come in pairs of option and value; an option left without a value is
    // refused.
    for (std::size_t i = 1; i < source.words_.size(); i += 2) {
        const std::string& option = source.words_[i];
        if (i + 1 == source.words_.size())
            refuse(text);
        const std::string& value = source.words_[i + 1];
        // Chapters are taken once and only before the device, and nothing is accepted after the
        // device. outputStem() depends on this order.
        if (dvd && option == "-chapter" && !source.chapters_ && !hasDevice) {
            source.chapters_ = chapterRange(value);
            if (!source.chapters_)
                refuse(text);
        } else if (option == deviceOption && !hasDevice) {
            hasDevice = true;
            source.device_ = value;
        } else {
            refuse(text);
        }
    }
    return source;
}

Source Source::file(const std::string& path)
{
    Source source;
    source.text_ = path;
    // Made absolute here, so a later change of the working folder does not alter which file is
    // meant.
    source.path_ = Paths::absolutePath(path);
    return source;
}

Source Source::dvd(int title, const std::optional<std::pair<int, int>>& chapters, const std::string& device)
{
    std::string text = std::string(kDvd) + std::to_string(title);
    if (chapters)
        text += " -chapter " + std::to_string(chapters->first) + "-" + std::to_string(chapters->second);
    // A device holding a blank falls apart into several words: "my disc" leaves "disc" as an
    // option without a value, and parse() refuses it.
    return parse(text + " -dvd-device " + device);
}

Source Source::vcd(int track, const std::string& device)
{
    return parse(std::string(kVcd) + std::to_string(track) + " -cdrom-device " + device);
}

std::string Source::trimDevice(const std::string& device)
{
    const char* blanks = " \t\r\n\v\f";
    const auto first = device.find_first_not_of(blanks);
    // A device of blanks alone becomes empty, which deviceProblem() then reports.
    if (first == std::string::npos)
        return {};
    const auto last = device.find_last_not_of(blanks);
    return device.substr(first, last - first + 1);
}

std::optional<std::string> Source::deviceProblem(const std::string& device)
{
    if (device.empty())
        return tr("Please enter the device of the disc.");
    if (device.find_first_of(" \t\r\n\v\f") != std::string::npos)
        return tr("The device cannot contain blanks.");
    return std::nullopt;
}

std::string Source::locator() const
{
    if (isDisc())
        return words_.front();
    const std::string name = displayName();
    // A text ending in a separator, such as "films/", has no file name, so the whole text stands
    // in.
    return name.empty() ? text_ : name;
}

std::string Source::displayName() const
{
    if (isDisc())
        return text_;
    return fs::path(text_).filename().string();
}

std::string Source::folder() const
{
    if (isDisc())
        return {};
    return fs::path(text_).parent_path().string();
}

std::vector<std::string> Source::arguments() const
{
    if (isDisc())
        return words_;
    return {path_};
}

std::string Source::outputStem() const
{
    // Only the last extension goes: "a.b.mkv" gives "a.b".
    if (!isDisc())
        return fs::path(text_).stem().string();
    // "dvd://1" gives "dvd_1".
    std::string name = std::string(kind_ == Kind::Dvd ? "dvd" : "vcd") + "_" +
                       withoutSeparators(words_.front().substr(kDvd.size()));
    // Five words mean title, chapters and device, so the range is the third. With chapters but no
    // device there are three, and the range is added below as the last word.
    if (kind_ == Kind::Dvd && words_.size() == 5)
        name += "_" + withoutSeparators(words_[2]);
    name += "_" + withoutSeparators(words_.back());
    return name;
}
