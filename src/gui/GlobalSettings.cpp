#include "gui/GlobalSettings.h"

#include "core/ConfigurationManager.h"
#include "core/Globals.h"
#include "core/Translate.h"
#include "gui/FilesPanel.h"
#include "gui/FilesPanelLinks.h"
#include "gui/options/AudioPanel.h"
#include "gui/options/OtherPanel.h"
#include "gui/options/SubtitlesPanel.h"
#include "gui/options/VideoPanel.h"

namespace GlobalSettings {

void fromWindow(const std::vector<std::string>* files, bool check)
{
    if (auto* page = static_cast<FilesPanel*>(Globals::filesPanel))
        page->choicesToSettings(check);
    if (check) {
        FilesPanelLinks::loadAllOptions(files);
        return;
    }
    if (auto* video = static_cast<VideoPanel*>(Globals::videoPanel))
        video->loadOptions();
    if (auto* audio = static_cast<AudioPanel*>(Globals::audioPanel))
        audio->loadOptions();
    if (auto* subtitles = static_cast<SubtitlesPanel*>(Globals::subtitlesPanel))
        subtitles->loadOptions(false);
    if (auto* other = static_cast<OtherPanel*>(Globals::otherPanel))
        other->loadOptions(nullptr, false);
}

void save(const std::vector<std::string>* files)
{
    fromWindow(files, true);
    ConfigurationManager::saveConfiguration();
}

void saveOnClose()
{
    fromWindow(nullptr, false);
    ConfigurationManager::saveConfiguration();
}

std::string damagedFileMessage()
{
    const std::vector<std::string>& problems = ConfigurationManager::userFileProblems();
    if (problems.empty())
        return {};
    std::string message =
        format1(tr("The configuration file %s could not be read whole. The settings that could be read are used; "
                   "the others have their default values."),
                Globals::USERFILECONFIG) +
        "\n";
    // The first sentence names the file: each problem says only where in it.
    const std::string prefix = Globals::USERFILECONFIG + ", ";
    for (const std::string& problem : problems)
        message += "\n" + (problem.rfind(prefix, 0) == 0 ? problem.substr(prefix.size()) : problem);
    const std::string copy = ConfigurationManager::userFileCopy();
    if (!copy.empty())
        message += "\n\n" + format1(tr("Before the settings are saved, the file is kept as %s."), copy);
    return message;
}

}  // namespace GlobalSettings
