#pragma once
// What the window remembers about itself across runs, apart from the
// settings: its place on the screen, its size, the widths of the list's columns, the preset
// chosen last and the folder the file choosers last opened. Kept in "window.ini" beside the user
// configuration file; a file that cannot be read is ignored (the window
// opens as on a first run), and it is replaced whole when written.

#include <optional>
#include <utility>
#include <string>
#include <vector>

namespace WindowState {

struct State {
    int width = 0, height = 0;  // client size; 0 when not known
    std::optional<std::pair<int, int>> position;  // of the window's frame on the screen
    bool maximized = false;
    std::vector<int> columns;   // widths of the Files list's columns
    std::string lastFolder;     // where the file choosers start
    std::string preset;         // the preset chosen on the Files page (as Presets::storedName gives it)
};

std::string path();
State load();
// Writes the state; false when it could not be written (nothing else is lost).
bool save(const State& state);

// The remembered folder of the file choosers, kept at once when it changes.
std::string lastFolder();
void setLastFolder(const std::string& folder);

}  // namespace WindowState
