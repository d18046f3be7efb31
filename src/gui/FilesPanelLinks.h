#pragma once
// What the Files page needs of the option pages, the Add DVD/VCD dialogs,
// the per-media settings window and the previewer, in one place. Each call
// reaches the piece through its own interface.

#include "core/Settings.h"

#include <optional>
#include <utility>
#include <string>
#include <vector>

class wxWindow;

namespace FilesPanelLinks {

// The option pages copy their controls into the settings, in the order Video,
// Audio, Subtitles, Other (with the sources about to be encoded, or none for a
// preview). Throws the first page's error.
void loadAllOptions(const std::vector<std::string>* files);

// The option pages show the settings as they are now (after a preset was chosen).
void reloadOptionPages(wxWindow* page);

// The video and sound bit rates (kbit/s) the option pages show; none while
// either has no choice.
std::optional<std::pair<int, int>> pageBitRates();

// The version and quality choices adapt the option pages.
void changeDPGLevel(int version, wxWindow* parent);
void changeQuality(const std::string& quality, wxWindow* parent);

// The Add DVD / Add VCD dialogs: the list entry to add, or nothing on Cancel.
std::optional<std::string> askDvdSource(wxWindow* parent);
std::optional<std::string> askVcdSource(wxWindow* parent);

// The per-media window and the previewer; errors are thrown as RuvixError.
void show_settings(const std::string& source, wxWindow* parent);
void preview_files(const std::string& source, const Settings& settings);
void play_files(const std::string& source);
void play_output(const std::string& dpgFile);
void show_information(const std::string& source, wxWindow* parent);

}  // namespace FilesPanelLinks
