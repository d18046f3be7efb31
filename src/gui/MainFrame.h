#pragma once
// The main window: a tool-bar book with the Files page, the option pages and
// the "HELP" entry that opens the user guide. It owns the global settings
// that its pages show.

#include "gui/GlobalSettings.h"

#include <wx/bmpbndl.h>
#include <wx/frame.h>

#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

class wxBookCtrlEvent;
class wxToolbook;
class FilesPanel;

class MainFrame : public wxFrame {
public:
    // The window shows the settings (defaults with the user configuration
    // file over them, as a start loads them).
    MainFrame(wxWindow* parent, const std::string& iconDir, Settings settings);
    ~MainFrame() override;

    // A new main window, not yet shown.
    static MainFrame* create(wxWindow* parent, const std::string& iconDir, Settings settings);
    // The window of a start or restart: built with the icon folder of the
    // installation, shown, the files listed. restart is called when the
    // reset command has deleted the configuration files, just before the
    // window closes.
    static MainFrame* create(Settings settings, const std::vector<std::string>& files,
                             std::function<void()> restart = {});

    // Lists files (the command line's) on the Files page.
    void addFilesFromList(const std::vector<std::string>& files);
    // The sources a later start of the program handed over: listed as
    // dropped files are, the window brought to the front.
    void receiveSources(const std::vector<std::string>& sources);

    void pageChanging(wxBookCtrlEvent& event);
    // Opens the user guide in the desktop's browser; tells the user when none starts.
    void openUserGuide();

    // The address of the user guide: the page installed with the program, in
    // the window's language when there is one.
    static std::string userGuideAddress();
    // A picture of the icon folder: name.svg, else name.png; an empty bundle
    // when neither is there.
    static wxBitmapBundle loadIcon(const std::string& iconDir, const std::string& name, int size);
    // The pictures of a book's entries, in order; a missing one is a
    // transparent picture of the same size, so the tool buttons stay aligned.
    static wxVector<wxBitmapBundle> pageImages(const std::string& iconDir, std::initializer_list<const char*> names,
                                               int size);
    // The size of a book entry's picture, in both books.
    static constexpr int kPageIcon = 32;
    // The label of a book entry: translated, then centred to ten characters.
    static wxString pageLabel(const char* english);

    wxToolbook* notebook1;
    FilesPanel* filesPanel() const { return files_; }
    // The global settings the window shows and the option pages that show them.
    GlobalSettings& globalSettings() { return global_; }
    const OptionPages& optionPages() const { return global_.pages; }

    enum Page { MAIN = 0, VIDEO, AUDIO, SUBTITLES, MISC, HELP };

    // The keys of the whole window: Ctrl+PgUp/PgDn and Ctrl+(Shift+)Tab switch
    // pages, F1 opens the guide, Ctrl+O adds files, Ctrl+A selects every source.
    void onCharHook(wxKeyEvent& event);

    // Builds the four option pages again from the settings as they are now
    // (a preset was chosen); the page shown stays shown.
    void reloadOptionPages();

    // Keeps the window's size and the list's column widths for the next run.
    void rememberState();

    // Saves what the window shows as the user's settings, once (closing the
    // window; an interrupt). A failure is shown.
    void saveSettings();

private:
    void onCloseWindow(wxCloseEvent& event);
    void showPage(int step);
    // The four option pages, built from the global settings, in the book
    // from the VIDEO entry on.
    void insertOptionPages();
    // The reset command deleted the configuration files: the window closes
    // for a restart and saves nothing.
    void restartAfterReset();
    bool settingsSaved_ = false;
    bool reset_ = false;
    std::function<void()> restart_;

    GlobalSettings global_;
    FilesPanel* files_ = nullptr;
    wxWindow* help_ = nullptr;
};
