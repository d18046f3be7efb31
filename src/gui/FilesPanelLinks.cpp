/*
 * Thin forwarding functions with no state of their own: the two disc questions share one template
 * that runs a modal dialog, and the others pass their arguments on unchanged, so an error thrown
 * below goes straight to the caller.
 */
#include "gui/FilesPanelLinks.h"

#include "gui/AddDvdDialog.h"
#include "gui/AddVcdDialog.h"
#include "gui/MediaMainFrame.h"
#include "gui/Previewer.h"

namespace FilesPanelLinks {

namespace {

// Dialog needs a constructor taking the parent and the device, plus ShowModal and getSource. Any
// result other than wxID_OK yields no source.
template <typename Dialog>
std::optional<Source> askSource(wxWindow* parent, std::string& device)
{
    Dialog dialog(parent, device);
    if (dialog.ShowModal() != wxID_OK)
        return std::nullopt;
    // Read while the dialog still exists; it is destroyed on return.
    return dialog.getSource();
}

}  // namespace

std::optional<Source> askDvdSource(wxWindow* parent, std::string& device)
{
    return askSource<AddDvdDialog>(parent, device);
}

std::optional<Source> askVcdSource(wxWindow* parent, std::string& device)
{
    return askSource<AddVcdDialog>(parent, device);
}

void show_settings(const Source& source, const Settings& shown, wxWindow* parent)
{
    MediaMainFrame::show_settings(source, shown, parent);
}

void preview_files(const Source& source, const Settings& settings, wxWindow* parent)
{
    Previewer::preview_files(source, settings, parent);
}

void play_files(const Source& source, wxWindow* parent)
{
    Previewer::play_files(source, parent);
}

void playOutput(const std::string& dpgFile)
{
    Previewer::playOutput(dpgFile);
}

void show_information(const Source& source, wxWindow* parent)
{
    Previewer::show_information(source, parent);
}

}  // namespace FilesPanelLinks
