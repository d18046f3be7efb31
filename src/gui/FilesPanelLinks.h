#pragma once
// What the Files page needs of the option pages, the Add DVD/VCD dialogs,
// the per-media settings window and the previewer, in one place. Each call
// reaches the piece through its own interface.

#include "core/Settings.h"
#include "core/Source.h"

#include <optional>
#include <utility>
#include <string>
#include <vector>

class wxWindow;

namespace FilesPanelLinks {

// The option pages copy their controls into the settings, in the order Video,
// Audio, Subtitles, Other (with the sources about to be encoded, or none for a
// preview). Throws the first page's error.
void loadAllOptions(const std::vector<Source>* files);

// The option pages show the settings as they are now (after a preset was chosen).
void reloadOptionPages(wxWindow* page);

// The video and sound bit rates (kbit/s) the option pages show; none while
// either has no choice.
std::optional<std::pair<int, int>> pageBitRates();

// The version and quality choices adapt the option pages.
void changeDPGLevel(int version, wxWindow* parent);
void changeQuality(const std::string& quality, wxWindow* parent);

// The Add DVD / Add VCD dialogs: the list entry to add, or nothing on Cancel.
std::optional<Source> askDvdSource(wxWindow* parent);
std::optional<Source> askVcdSource(wxWindow* parent);

// The per-media window and the previewer; errors are thrown as RuvixError.
void show_settings(const Source& source, wxWindow* parent);
void preview_files(const Source& source, const Settings& settings);
void play_files(const Source& source);
void play_output(const std::string& dpgFile);
void show_information(const Source& source, wxWindow* parent);

}  // namespace FilesPanelLinks
