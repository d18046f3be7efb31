#pragma once
// What the Files page needs of the Add DVD/VCD dialogs, the per-media
// settings window and the previewer, in one place. Each call reaches the
// piece through its own interface.

#include "core/Settings.h"
#include "core/Source.h"

#include <optional>
#include <string>

class wxWindow;

namespace FilesPanelLinks {

// The Add DVD / Add VCD dialogs: the list entry to add, or nothing on Cancel.
// They show the device and change it when the user accepts one.
std::optional<Source> askDvdSource(wxWindow* parent, std::string& device);
std::optional<Source> askVcdSource(wxWindow* parent, std::string& device);

// The per-media window (shown: what the main window shows now) and the
// previewer; errors are thrown as RuvixError. parent's main window is
// disabled while they run.
void show_settings(const Source& source, const Settings& shown, wxWindow* parent);
void preview_files(const Source& source, const Settings& settings, wxWindow* parent);
void play_files(const Source& source, wxWindow* parent);
void playOutput(const std::string& dpgFile);
void show_information(const Source& source, wxWindow* parent);

}  // namespace FilesPanelLinks
