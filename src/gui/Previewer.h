#pragma once
// Three commands of the Files page on one media source: a short preview
// encoded with the settings in force, playing the source, and what the player
// reports about it. Errors are thrown as RuvixError; the windows keep
// answering while a player or the preview's encoding runs.

#include "core/Settings.h"
#include "core/Source.h"

#include <string>

class wxWindow;

namespace Previewer {

// Encodes the first other_previewsize seconds of the source (with the
// source's settings) into an AVI file
// and plays it (a DPG file is played as it is). The main window of parent is
// disabled meanwhile; the encoding runs under a progress window whose Abort
// ends it.
void preview_files(const Source& source, const Settings& settings, wxWindow* parent);

// Plays the source, a DPG file included; the main window of parent is
// disabled meanwhile.
void play_files(const Source& source, wxWindow* parent);
// Plays a DPG file the window wrote, while the main window stays in use (a
// batch may be running beside the player).
void playOutput(const std::string& dpgFile);

// Shows what the player identifies in the source, for a DPG file with its
// header and thumbnail; returns when the dialog has been closed. The main
// window of parent is disabled while the player looks.
void show_information(const Source& source, wxWindow* parent);

}  // namespace Previewer
