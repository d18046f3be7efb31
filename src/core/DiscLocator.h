#pragma once
// The media source texts of disc sources, as the Files page lists them and
// sourceArguments splits them at blanks:
//   "dvd://3 -chapter 2-5 -dvd-device /dev/dvd", "vcd://2 -cdrom-device /dev/cdrom".

#include <optional>
#include <string>
#include <utility>

namespace DiscLocator {

// chapters: the first and last chapter, or nothing for the whole title.
std::string dvd(int title, const std::optional<std::pair<int, int>>& chapters, const std::string& device);
std::string vcd(int track, const std::string& device);

// The device text with blanks around it removed.
std::string trimDevice(const std::string& device);
// Why a (trimmed) device cannot go into a locator, or nothing when it can:
// an empty device, or one holding a blank (the locator is split at blanks).
std::optional<std::string> deviceProblem(const std::string& device);

}  // namespace DiscLocator
