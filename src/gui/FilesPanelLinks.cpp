#include "gui/FilesPanelLinks.h"

#include "core/RuvixError.h"
#include "core/Translate.h"
#include "gui/MediaMainFrame.h"
#include "gui/Previewer.h"

namespace FilesPanelLinks {

namespace {

[[noreturn]] void notAvailable()
{
    throw RuvixError(tr("This command is not available yet."));
}

}  // namespace

void loadAllOptions(const std::vector<std::string>*)
{
    // The option pages are not part of the window yet: the settings as loaded stay.
}

void changeDPGLevel(int, wxWindow*) {}

void changeQuality(const std::string&, wxWindow*) {}

std::optional<std::string> askDvdSource(wxWindow*)
{
    notAvailable();
}

std::optional<std::string> askVcdSource(wxWindow*)
{
    notAvailable();
}

void show_settings(const std::string& source, wxWindow* parent)
{
    MediaMainFrame::show_settings(source, parent);
}

void preview_files(const std::string& source)
{
    Previewer::preview_files(source);
}

void play_files(const std::string& source)
{
    Previewer::play_files(source);
}

void show_information(const std::string& source, wxWindow* parent)
{
    Previewer::show_information(source, parent);
}

}  // namespace FilesPanelLinks
