#include "encoder/FailureCause.h"

#include "core/AsciiCase.h"
#include "core/Translate.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string_view>
#include <utility>

namespace FailureCause {

namespace {

// What the tools and the system print, case ignored. Checked in this order:
// a missing disc also makes the tools say they cannot open the source, a
// full disk or a refused file says more than the tool's failure around it; a
// file that cannot be opened has no picture either.
constexpr std::array<std::pair<Kind, std::array<std::string_view, 8>>, 6> kPatterns = {{
    {Kind::NoDisc,
     {"couldn't open dvd device", "libdvdread: could not open", "no medium found", "cannot open cd-rom",
      "failed to open vcd://", "failed to open dvd://", "", ""}},
    {Kind::DiskFull, {"no space left on device", "disk quota exceeded", "file too large", "", "", "", "", ""}},
    {Kind::PermissionDenied, {"permission denied", "operation not permitted", "read-only file system", "", "", "", "", ""}},
    {Kind::NoSound, {"audio: no sound", "no audio stream found", "", "", "", "", "", ""}},
    {Kind::CannotOpen,
     {"cannot open file/device", "failed to recognize file format", "cannot open demuxer",
      "av_open_input_stream() failed", "cannot find codec", "[errno 2] ",
      "invalid data found when processing input", ""}},
    {Kind::NoPicture,
     {"video stream is mandatory", "audio only file format detected", "video: no video", "", "", "", "", ""}},
}};

// The lines every run of a tool prints whatever happens: its banner and the
// player's remote-control lines.
bool isBoilerplate(std::string_view line)
{
    const bool banner = (line.starts_with("MPlayer ") || line.starts_with("MEncoder ")) &&
                        line.find("(C)") != std::string_view::npos;
    return banner || line.starts_with("ffmpeg version ") || line.starts_with("ffprobe version ") ||
           line == "do_connect: could not connect to socket" || line == "connect: No such file or directory" ||
           line.starts_with("Failed to open LIRC support");
}

bool isToolHeading(std::string_view line)
{
    return line.rfind("ERROR ON ", 0) == 0 && line.find(' ', 9) == std::string_view::npos;
}

std::string_view trimmed(std::string_view line)
{
    while (!line.empty() && std::isspace(static_cast<unsigned char>(line.front())))
        line.remove_prefix(1);
    while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back())))
        line.remove_suffix(1);
    return line;
}

// The first line worth reading, and whether anything follows it.
std::pair<std::string, bool> firstLine(const std::string& message)
{
    std::string_view rest(message);
    std::string first;
    bool more = false;
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        const std::string_view line = trimmed(rest.substr(0, end));
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        if (line.empty())
            continue;
        if (first.empty() && !isToolHeading(line) && !isBoilerplate(line)) {
            first = std::string(line);
            continue;
        }
        more = true;
        if (!first.empty())
            break;
    }
    return {first, more};
}

}  // namespace

std::optional<Kind> classify(const std::string& message)
{
    const std::string text = asciiLower(message);
    // Our own message for a source whose sound came out empty.
    const std::string noSound = asciiLower(format1(tr("No sound was encoded from %s"), ""));
    if (!noSound.empty() && text.find(noSound) != std::string::npos)
        return Kind::NoSound;
    // Our own message for a file that no tool can read.
    const std::string notMedia =
        asciiLower(format1(tr("%s is not a media file that can be read, or it is damaged."), ""));
    if (!notMedia.empty() && text.find(notMedia) != std::string::npos)
        return Kind::CannotOpen;
    // Our own message for a file that holds sound only.
    const std::string noPicture = asciiLower(
        format1(tr("%s has no picture: it holds only sound, and a DPG file needs a picture."), ""));
    if (!noPicture.empty() && text.find(noPicture) != std::string::npos)
        return Kind::NoPicture;
    for (const auto& [kind, patterns] : kPatterns)
        for (std::string_view pattern : patterns)
            if (!pattern.empty() && text.find(pattern) != std::string::npos)
                return kind;
    return std::nullopt;
}

std::string describe(Kind kind)
{
    switch (kind) {
    case Kind::NoSound:
        return tr("The source has no sound track.");
    case Kind::CannotOpen:
        return tr("The source cannot be opened or decoded: it is missing, damaged or not a video.");
    case Kind::NoPicture:
        return tr("The source has no picture: it holds only sound, and a DPG file needs a picture.");
    case Kind::NoDisc:
        return tr("No disc was found: check that a disc is in the drive and that the device is right.");
    case Kind::DiskFull:
        return tr("The disk is full: free some space or choose another output folder.");
    case Kind::PermissionDenied:
        return tr("Permission denied: the file or the folder cannot be read or written.");
    }
    return {};
}

std::string summary(const std::string& message)
{
    if (std::optional<Kind> kind = classify(message))
        return describe(*kind);
    std::string first = firstLine(message).first;
    return first.empty() ? tr("The tool failed without saying why.") : first;
}

bool hasDetails(const std::string& message)
{
    if (classify(message))
        return true;
    return firstLine(message).second;
}

}  // namespace FailureCause
