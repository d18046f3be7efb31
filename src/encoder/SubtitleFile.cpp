#include "encoder/SubtitleFile.h"

#include "core/AsciiCase.h"
#include "core/Log.h"
#include "core/RuvixError.h"
#include "core/Translate.h"

#include <glib.h>
#include <uchardet.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <system_error>
#include <type_traits>
#include <vector>

namespace fs = std::filesystem;

namespace Encoder {

namespace {

// Subtitle files are small; anything larger is no subtitle text to check.
constexpr std::uintmax_t kLargestText = 64u << 20;

// The extensions of the subtitle files the player picks up beside a video,
// in the order they are preferred here.
constexpr std::array kSubtitleExtensions = {".srt", ".ass", ".ssa", ".sub", ".txt", ".utf", ".utf8",
                                            ".utf-8", ".smi", ".rt", ".aqt", ".jss", ".js"};

// "UTF-8", "utf8", "Utf_8"...
bool namesUtf8(const std::string& encoding)
{
    std::string name = asciiLower(encoding);
    std::erase_if(name, [](char c) { return c == '-' || c == '_'; });
    return name == "utf8";
}

bool isAscii(const std::string& bytes)
{
    return std::all_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

bool hasUtf16Mark(const std::string& bytes)
{
    return bytes.size() >= 2 &&
           ((bytes[0] == '\xff' && bytes[1] == '\xfe') || (bytes[0] == '\xfe' && bytes[1] == '\xff'));
}

// UTF-16 without a byte order mark, known by its NUL bytes: the high byte of
// every ASCII character (digits, times, line ends) is NUL, at odd places for
// UTF-16LE and at even places for UTF-16BE, and hardly ever at the other
// (a few letters such as U+4E00 have a NUL low byte). Empty when the NUL
// bytes show no such pattern.
std::string unmarkedUtf16(const std::string& bytes)
{
    if (bytes.size() < 4 || bytes.size() % 2 != 0)
        return {};
    std::size_t evenNuls = 0, oddNuls = 0;
    for (std::size_t i = 0; i < bytes.size(); i += 2) {
        evenNuls += bytes[i] == '\0';
        oddNuls += bytes[i + 1] == '\0';
    }
    const std::size_t units = bytes.size() / 2;
    // Subtitle text is mostly digits, punctuation and line ends: at least a
    // third of the units are ASCII.
    if (oddNuls * 3 >= units && evenNuls * 10 < oddNuls)
        return "UTF-16LE";
    if (evenNuls * 3 >= units && oddNuls * 10 < evenNuls)
        return "UTF-16BE";
    return {};
}

// The bytes as UTF-8 text when they are valid in `encoding`; none otherwise
// (or when the encoding is unknown).
std::optional<std::string> toUtf8(const std::string& bytes, const std::string& encoding)
{
    if (encoding.empty())
        return std::nullopt;
    gsize written = 0;
    GError* error = nullptr;
    gchar* text = g_convert(bytes.data(), static_cast<gssize>(bytes.size()), "UTF-8", encoding.c_str(), nullptr,
                            &written, &error);
    if (!text) {
        g_clear_error(&error);
        return std::nullopt;
    }
    std::string result(text, written);
    g_free(text);
    return result;
}

// The detector's guess, empty when it has none.
std::string detectedEncoding(const std::string& bytes)
{
    std::unique_ptr<std::remove_pointer_t<uchardet_t>, decltype(&uchardet_delete)> detector(uchardet_new(),
                                                                                            &uchardet_delete);
    if (!detector || uchardet_handle_data(detector.get(), bytes.data(), bytes.size()) != 0)
        return {};
    uchardet_data_end(detector.get());
    const char* name = uchardet_get_charset(detector.get());
    return name ? name : "";
}

bool tooLarge(const std::string& path)
{
    std::error_code ec;
    return fs::is_regular_file(path, ec) && fs::file_size(path, ec) > kLargestText && !ec;
}

std::optional<std::string> readText(const std::string& path)
{
    std::error_code ec;
    if (!fs::is_regular_file(path, ec) || fs::file_size(path, ec) > kLargestText || ec)
        return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool holdsText(const std::string& path)
{
    std::optional<std::string> bytes = readText(path);
    return bytes && subtitleEncoding(*bytes, "UTF-8");
}

// The file as the encoder must read it: unchanged when its text is valid in
// the encoding setting, else a UTF-8 copy in a temporary folder.
SubtitleFile readableFile(const WorkFiles& work, const std::string& path, const Settings& s)
{
    const std::string& setting = s.subtitles_encoding;
    SubtitleFile file{path, setting, nullptr};
    checkSubtitleSize(path);
    std::optional<std::string> bytes = readText(path);
    if (!bytes)
        return file;  // the encoder reports what it cannot read
    std::optional<std::string> encoding = subtitleEncoding(*bytes, setting);
    if (!encoding || *encoding == setting)
        return file;
    std::optional<std::string> text = toUtf8(*bytes, *encoding);
    if (!text)
        return file;

    // The copy keeps the file's name: the encoder reads the format from it too.
    auto folder = std::shared_ptr<const std::string>(new std::string(work.newFolder("subtitles_")),
                                                     [](const std::string* p) {
                                                         std::error_code ignored;
                                                         fs::remove_all(*p, ignored);
                                                         delete p;
                                                     });
    const std::string copy = (fs::path(*folder) / fs::path(path).filename()).string();
    {
        std::ofstream out(copy, std::ios::binary | std::ios::trunc);
        out << *text;
        if (!out.flush())
            throw std::system_error(errno, std::generic_category(), copy);
    }
    if (setting.empty())
        Log::debug("WARNING: " + fillNamed(tr("The subtitles file %(file)s is read as %(encoding)s text."),
                                               {{"%(file)s", path}, {"%(encoding)s", *encoding}}));
    else
        Log::debug("WARNING: " +
                       fillNamed(tr("The subtitles file %(file)s is read as %(encoding)s text instead of %(setting)s."),
                                 {{"%(file)s", path}, {"%(encoding)s", *encoding}, {"%(setting)s", setting}}));
    return {copy, "UTF-8", folder};
}

}  // namespace

std::optional<std::string> subtitleEncoding(const std::string& bytes, const std::string& setting)
{
    if (hasUtf16Mark(bytes))
        return std::string("UTF-16");  // the mark tells the byte order
    if (bytes.find('\0') != std::string::npos) {
        const std::string utf16 = unmarkedUtf16(bytes);
        if (!utf16.empty() && toUtf8(bytes, utf16))
            return utf16;
        return std::nullopt;
    }
    if (isAscii(bytes))
        return setting;
    if (g_utf8_validate(bytes.data(), static_cast<gssize>(bytes.size()), nullptr))
        return namesUtf8(setting) ? setting : std::string("UTF-8");
    if (!namesUtf8(setting) && toUtf8(bytes, setting))
        return setting;
    std::string guess = detectedEncoding(bytes);
    // Text labelled Latin-1 is written in WINDOWS-1252 in practice, whose
    // letters and quotes at 0x80 to 0x9F Latin-1 lacks (browsers read it so).
    if (asciiLower(guess) == "iso-8859-1" && toUtf8(bytes, "WINDOWS-1252"))
        guess = "WINDOWS-1252";
    if (!guess.empty() && !namesUtf8(guess) && toUtf8(bytes, guess))
        return guess;
    if (toUtf8(bytes, "WINDOWS-1252"))
        return std::string("WINDOWS-1252");
    return std::string("ISO-8859-1");
}

void checkSubtitleSize(const std::string& path)
{
    if (!tooLarge(path))
        return;
    std::error_code ec;
    const auto megabytes = (fs::file_size(path, ec) + (1u << 20) - 1) >> 20;
    throw RuvixError(fillNamed(tr("The subtitles file %(file)s is too large: %(size)s MB, where a subtitles "
                                  "file has at most %(limit)s MB."),
                               {{"%(file)s", path},
                                {"%(size)s", std::to_string(megabytes)},
                                {"%(limit)s", std::to_string(kLargestText >> 20)}}));
}

std::optional<std::string> sameNameSubtitle(const std::string& video)
{
    const fs::path source(video);
    const fs::path folder = source.parent_path().empty() ? fs::path(".") : source.parent_path();
    const std::string stem = source.stem().string();
    std::error_code ec;
    std::vector<fs::path> candidates;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path& p = it->path();
        if (p.stem().string() == stem && p != source)
            candidates.push_back(p);
    }
    for (const char* extension : kSubtitleExtensions) {
        for (const fs::path& p : candidates) {
            if (asciiLower(p.extension().string()) != extension)
                continue;
            const std::string named = (source.parent_path().empty() ? p.filename() : p).string();
            // The player would pick it up itself and choke on it.
            checkSubtitleSize(named);
            if (holdsText(named))
                return named;
        }
    }
    return std::nullopt;
}

SubtitleFile chooseSubtitleFile(const WorkFiles& work, const Source& source, const Settings& s)
{
    if (s.subtitles_source == SubtitleSource::File)
        return readableFile(work, s.subtitles_file, s);
    if (s.subtitles_source == SubtitleSource::Auto && !source.isDisc()) {
        if (std::optional<std::string> found = sameNameSubtitle(source.text()))
            return readableFile(work, *found, s);
    }
    return {std::string(), s.subtitles_encoding, nullptr};
}

}  // namespace Encoder
