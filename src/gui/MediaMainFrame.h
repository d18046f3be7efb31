#pragma once
// The individual settings of one media source: a smaller main window with the
// four option pages in their per-media form. Save (on any page) writes the
// source's per-media configuration file; Cancel writes nothing. The window
// edits a value of its own: the global settings are never touched.

#include "core/Settings.h"
#include "core/Source.h"
#include "gui/options/MediaSaveTarget.h"
#include "gui/options/OptionPages.h"

#include <wx/dialog.h>

#include <string>

class wxToolbook;

namespace MediaMainFrame {

// Opens the window for the media source (the text of a list entry) over
// parent and returns when it has closed, saved or not; parent's main window
// is disabled meanwhile. A source with settings of its own shows them; any
// other starts from shown (what the main window shows now, saved or not). An
// error while the window is built reaches the caller before the main window
// is disabled.
void show_settings(const Source& source, const Settings& shown, wxWindow* parent);

}  // namespace MediaMainFrame

class MediaMain : public wxDialog, public MediaSaveTarget {
public:
    MediaMain(const Source& source, const Settings& shown, wxWindow* parent);

    // Copies the four pages into the settings and writes the source's
    // per-media file, then closes. A page that refuses its values shows its
    // message; nothing is written and the window stays open.
    void saveAndCloseFrame(wxCommandEvent* event = nullptr);
    void saveMediaSettings() override;
    void cancelMediaSettings() override;

    // The title: a disc locator whole, a file by its name.
    const std::string& file() const { return file_; }
    // The source whose settings these are.
    const Source& source() const { return source_; }
    wxToolbook* book() const { return notebook1_; }
    // The settings the window edits, as last copied from its pages.
    const Settings& settings() const { return settings_; }
    const OptionPages& pages() const { return pages_; }

private:
    void close(int code);

    std::string file_;
    Source source_;
    Settings settings_;
    OptionPages pages_;
    wxToolbook* notebook1_;
};
