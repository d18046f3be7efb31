#include "gui/FilesPanelLinks.h"

#include "core/Globals.h"
#include "core/RuvixError.h"
#include "core/Translate.h"
#include "gui/AddDvdDialog.h"
#include "gui/AddVcdDialog.h"
#include "gui/MainFrame.h"
#include "gui/MediaMainFrame.h"
#include "gui/Previewer.h"
#include "gui/options/AudioPanel.h"
#include "gui/options/OptionAdaptations.h"
#include "gui/options/OtherPanel.h"
#include "gui/options/SubtitlesPanel.h"
#include "gui/options/VideoPanel.h"
#include "gui/widgets/ValueChoice.h"

namespace FilesPanelLinks {

namespace {

template <typename Page>
Page* page(wxWindow* reference)
{
    return static_cast<Page*>(reference);
}

template <typename Dialog>
std::optional<Source> askSource(wxWindow* parent)
{
    Dialog dialog(parent);
    if (dialog.ShowModal() != wxID_OK)
        return std::nullopt;
    return dialog.getSource();
}

}  // namespace

void loadAllOptions(const std::vector<Source>* files)
{
    // A page the window does not have keeps the settings as they are.
    if (auto* video = page<VideoPanel>(Globals::videoPanel))
        video->loadOptions();
    if (auto* audio = page<AudioPanel>(Globals::audioPanel))
        audio->loadOptions();
    if (auto* subtitles = page<SubtitlesPanel>(Globals::subtitlesPanel))
        subtitles->loadOptions();
    if (auto* other = page<OtherPanel>(Globals::otherPanel))
        other->loadOptions(files);
}

void changeDPGLevel(int version, wxWindow*)
{
    auto* audio = page<AudioPanel>(Globals::audioPanel);
    auto* other = page<OtherPanel>(Globals::otherPanel);
    if (audio && other)
        OptionAdaptations::changeDPGLevel(version, *audio, *other);
}

void changeQuality(const std::string& quality, wxWindow* parent)
{
    if (auto* video = page<VideoPanel>(Globals::videoPanel))
        OptionAdaptations::changeQuality(quality, *video, parent);
}

std::optional<Source> askDvdSource(wxWindow* parent)
{
    return askSource<AddDvdDialog>(parent);
}

std::optional<Source> askVcdSource(wxWindow* parent)
{
    return askSource<AddVcdDialog>(parent);
}

void show_settings(const Source& source, wxWindow* parent)
{
    MediaMainFrame::show_settings(source, parent);
}

void preview_files(const Source& source, const Settings& settings)
{
    Previewer::preview_files(source, settings);
}

void play_files(const Source& source)
{
    Previewer::play_files(source);
}

std::optional<std::pair<int, int>> pageBitRates()
{
    auto* video = page<VideoPanel>(Globals::videoPanel);
    auto* audio = page<AudioPanel>(Globals::audioPanel);
    if (!video || !audio)
        return std::nullopt;
    const std::optional<int> picture = video->choice1->selectedInt();
    const std::optional<int> sound = audio->choice2->selectedInt();
    if (!picture || !sound)
        return std::nullopt;
    return std::pair{*picture, *sound};
}

void reloadOptionPages(wxWindow* panel)
{
    if (auto* frame = dynamic_cast<MainFrame*>(wxGetTopLevelParent(panel)))
        frame->reloadOptionPages();
}

void play_output(const std::string& dpgFile)
{
    Previewer::play_output(dpgFile);
}

void show_information(const Source& source, wxWindow* parent)
{
    Previewer::show_information(source, parent);
}

}  // namespace FilesPanelLinks
