/*
 * Moves settings from the window's pages into a Settings value and hands that value to the
 * configuration manager to be saved. Saving and reading what is shown go through one copy routine
 * and differ in whether the pages check their values and whether the stored value or a temporary
 * one is filled. A separate part turns the problems found in the user's file into one message
 * ordered by line.
 */
#include "gui/GlobalSettings.h"

#include "core/ConfigurationManager.h"
#include "core/Paths.h"
#include "core/Translate.h"
#include "gui/FilesPanel.h"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <utility>
#include <vector>

void GlobalSettings::copyWindow(Settings& settings, const std::vector<Source>* sources, bool check) const
{
    if (files)
        files->choicesToSettings(settings, check);
    pages.loadOptions(settings, check ? sources : nullptr, check);
}

void GlobalSettings::fromWindow(const std::vector<Source>* sources, bool check)
{
    // The copy goes straight into value_, so a refusal thrown partway does not undo what was
    // copied before it.
    copyWindow(value_, sources, check);
}

Settings GlobalSettings::shown() const
{
    // Starts from value_ so that settings no page fills keep their stored values.
    Settings settings = value_;
    copyWindow(settings, nullptr, false);
    return settings;
}

void GlobalSettings::save(const std::vector<Source>* sources)
{
    // A refusal thrown here skips the save, leaving the file untouched.
    fromWindow(sources, true);
    ConfigurationManager::saveConfiguration(value_);
}

void GlobalSettings::saveOnClose()
{
    fromWindow(nullptr, false);
    ConfigurationManager::saveConfiguration(value_);
}

std::string GlobalSettings::damagedFileMessage()
{
    const std::vector<std::string>& problems = ConfigurationManager::userFileProblems();
    if (problems.empty())
        return {};
    std::string message =
        format1(tr("The configuration file %s could not be read whole. The settings that could be read are used; "
                   "the others have their default values."),
                Paths::userConfigFile()) +
        "\n";
    // The first sentence names the file: each problem says only where in it,
    // in the order of the lines (the reader finds the lines it cannot parse
    // before the values it cannot use).
    const std::string prefix = Paths::userConfigFile() + ", ";
    std::vector<std::pair<unsigned long, std::string>> lines;
    for (const std::string& problem : problems) {
        std::string place = problem.rfind(prefix, 0) == 0 ? problem.substr(prefix.size()) : problem;
        // "line 17: ..." in any language: the first number is the line's.
        const std::size_t digit = place.find_first_of("0123456789");
        unsigned long line = std::numeric_limits<unsigned long>::max();
        if (digit != std::string::npos && digit < 16)
            line = std::strtoul(place.c_str() + digit, nullptr, 10);
        lines.emplace_back(line, std::move(place));
    }
    std::stable_sort(lines.begin(), lines.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& line : lines)
        message += "\n" + line.second;
    const std::string copy = ConfigurationManager::userFileCopy();
    if (!copy.empty())
        message += "\n\n" + format1(tr("Before the settings are saved, the file is kept as %s."), copy);
    return message;
}
