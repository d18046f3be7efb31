/*
 * Builds the one-line texts that name a DVD title or a video CD track with its device. dvd and vcd
 * append the device as given, so it should pass trimDevice and then deviceProblem first.
 */
#include "core/DiscLocator.h"

#include "core/Translate.h"

namespace DiscLocator {

std::string dvd(int title, const std::optional<std::pair<int, int>>& chapters, const std::string& device)
{
    std::string source = "dvd://" + std::to_string(title);
    if (chapters)
        source += " -chapter " + std::to_string(chapters->first) + "-" + std::to_string(chapters->second);
    return source + " -dvd-device " + device;
}

std::string vcd(int track, const std::string& device)
{
    return "vcd://" + std::to_string(track) + " -cdrom-device " + device;
}

std::string trimDevice(const std::string& device)
{
    const char* blanks = " \t\r\n\v\f";
    const auto first = device.find_first_not_of(blanks);
    // Only blanks, or nothing at all: the empty result is what deviceProblem then reports.
    if (first == std::string::npos)
        return {};
    const auto last = device.find_last_not_of(blanks);
    // Both ends are included: in " /dev/dvd " first is 1 and last is 8, which keeps 8 characters.
    return device.substr(first, last - first + 1);
}

std::optional<std::string> deviceProblem(const std::string& device)
{
    if (device.empty())
        return tr("Please enter the device of the disc.");
    if (device.find_first_of(" \t\r\n\v\f") != std::string::npos)
        return tr("The device cannot contain blanks.");
    return std::nullopt;
}

}  // namespace DiscLocator
