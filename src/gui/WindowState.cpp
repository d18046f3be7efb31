/*
 * Reads and writes the window's remembered state in one small INI file. Nothing is cached: load(),
 * save() and setLastFolder() each parse the file afresh through open(). The two writers change
 * their keys in that copy and write() puts it back whole, which is how each keeps the values it
 * does not set. Numbers outside their bounds are passed over on reading, leaving the defaults of
 * State.
 */
#include "gui/WindowState.h"

#include "core/Paths.h"
#include "gui/Dialogs.h"

#include <wx/fileconf.h>
#include <wx/log.h>
#include <wx/tokenzr.h>
#include <wx/wfstream.h>

#include <filesystem>
#include <memory>

namespace fs = std::filesystem;

namespace WindowState {

namespace {

constexpr int kLargest = 16384;

// The stored values; an empty configuration when the file is missing, is no
// regular file (a FIFO would block the reader) or cannot be read.
std::unique_ptr<wxFileConfig> open()
{
    wxLogNull quiet;
    std::error_code ec;
    if (fs::is_regular_file(path(), ec)) {
        wxFileInputStream in(Dialogs::fromPath(path()));
        if (in.IsOk())
            return std::make_unique<wxFileConfig>(in);
    }
    // Empty names and style 0 tie this configuration to no file; it lives in memory until write()
    // saves it.
    return std::make_unique<wxFileConfig>(wxString(), wxString(), wxString(), wxString(), 0);
}

bool write(wxFileConfig& config)
{
    wxLogNull quiet;
    std::error_code ec;
    fs::create_directories(fs::path(path()).parent_path(), ec);
    // symlink_status() looks at the link itself, so a symbolic link counts as something else and
    // is not replaced by the rename.
    const fs::file_status status = fs::symlink_status(path(), ec);
    if (fs::exists(status) && !fs::is_regular_file(status))
        return false;  // something else stands there: leave it alone
    // The new file is written beside the old one and renamed over it.
    wxTempFileOutputStream out(Dialogs::fromPath(path()));
    // Commit() does the renaming and is reached only after a complete Save(); otherwise the old
    // file stays.
    return out.IsOk() && config.Save(out) && out.Commit();
}

}  // namespace

std::string path()
{
    return (fs::path(Paths::userConfigFile()).parent_path() / "window.ini").string();
}

State load()
{
    const std::unique_ptr<wxFileConfig> config = open();
    State state;
    long value = 0;
    if (config->Read("/window/width", &value) && value > 0 && value < kLargest)
        state.width = static_cast<int>(value);
    if (config->Read("/window/height", &value) && value > 0 && value < kLargest)
        state.height = static_cast<int>(value);
    long x = 0, y = 0;
    // The position counts only with both coordinates. Negative ones are valid, as a screen may lie
    // left of or above the main one.
    if (config->Read("/window/x", &x) && config->Read("/window/y", &y) && x > -kLargest && x < kLargest &&
        y > -kLargest && y < kLargest)
        state.position = std::make_pair(static_cast<int>(x), static_cast<int>(y));
    config->Read("/window/maximized", &state.maximized, false);
    wxString columns;
    if (config->Read("/window/columns", &columns)) {
        for (const wxString& word : wxSplit(columns, ',')) {
            long width = 0;
            // One bad width discards them all: "120,abc,80" gives no columns, since a partial list
            // would no longer match the columns by place.
            if (!word.ToLong(&width) || width <= 0 || width >= kLargest) {
                state.columns.clear();
                break;
            }
            state.columns.push_back(static_cast<int>(width));
        }
    }
    wxString preset;
    if (config->Read("/window/preset", &preset))
        state.preset = preset.utf8_string();
    wxString folder;
    if (config->Read("/choosers/last_folder", &folder))
        state.lastFolder = Dialogs::toPath(folder);
    return state;
}

bool save(const State& state)
{
    const std::unique_ptr<wxFileConfig> config = open();
    // An unknown size leaves the stored one alone, as do a missing position and an empty folder
    // below. Columns and preset are overwritten even when empty.
    if (state.width > 0 && state.height > 0) {
        config->Write("/window/width", static_cast<long>(state.width));
        config->Write("/window/height", static_cast<long>(state.height));
    }
    if (state.position) {
        config->Write("/window/x", static_cast<long>(state.position->first));
        config->Write("/window/y", static_cast<long>(state.position->second));
    }
    config->Write("/window/maximized", state.maximized);
    wxString columns;
    for (int width : state.columns)
        columns << (columns.empty() ? "" : ",") << width;
    config->Write("/window/columns", columns);
    config->Write("/window/preset", wxString::FromUTF8(state.preset));
    if (!state.lastFolder.empty())
        config->Write("/choosers/last_folder", Dialogs::fromPath(state.lastFolder));
    return write(*config);
}

std::string lastFolder()
{
    return load().lastFolder;
}

void setLastFolder(const std::string& folder)
{
    // An empty folder never erases the remembered one, and an unchanged one costs no write.
    if (folder.empty() || folder == lastFolder())
        return;
    const std::unique_ptr<wxFileConfig> config = open();
    config->Write("/choosers/last_folder", Dialogs::fromPath(folder));
    write(*config);
}

}  // namespace WindowState
