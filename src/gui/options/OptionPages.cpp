/*
 * Forwards work on a window's option pages to whichever of them exist. The struct holds plain
 * pointers and deletes nothing, so the pages must still be alive when a method is called. Reading
 * goes from the controls to the settings, while the two follow methods go through
 * OptionAdaptations to the pages.
 */
#include "gui/options/OptionPages.h"

#include "gui/options/AudioPanel.h"
#include "gui/options/OptionAdaptations.h"
#include "gui/options/OtherPanel.h"
#include "gui/options/SubtitlesPanel.h"
#include "gui/options/VideoPanel.h"
#include "gui/widgets/ValueChoice.h"

void OptionPages::loadOptions(Settings& settings, const std::vector<Source>* files, bool check) const
{
    if (video)
        video->loadOptions(settings);
    if (audio)
        audio->loadOptions(settings);
    if (subtitles)
        subtitles->loadOptions(settings, check);
    if (other)
        other->loadOptions(settings, files, check);
}

std::optional<std::pair<int, int>> OptionPages::bitRates() const
{
    if (!video || !audio)
        return std::nullopt;
    const std::optional<int> picture = video->choice1->selectedInt();
    const std::optional<int> sound = audio->choice2->selectedInt();
    if (!picture || !sound)
        return std::nullopt;
    return std::pair{*picture, *sound};
}

void OptionPages::followDPGLevel(int version) const
{
    // Both pages are needed because they are passed on by reference; with one missing, neither is
    // changed.
    if (audio && other)
        OptionAdaptations::changeDPGLevel(version, *audio, *other);
}

void OptionPages::followQuality(const std::string& quality, wxWindow* parent) const
{
    if (video)
        OptionAdaptations::changeQuality(quality, *video, parent);
}
