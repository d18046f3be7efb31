#pragma once
// The Files page: the list of media sources of the next batch, the commands
// on it (add, delete, information, play, individual settings), and the batch
// controls (DPG version, quality, preview, start).

#include "gui/BatchQueue.h"
#include "gui/FilesList.h"
#include "gui/LengthProbe.h"

#include <wx/dnd.h>
#include <wx/panel.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class wxBoxSizer;
class wxButton;
class wxChoice;
class CustomProgressDialog;
class wxGridBagSizer;
class wxStaticText;
class FilesPanel;
class GlobalSettings;
struct Settings;

// Hands the paths dropped on the list to the page.
class FileDropTarget : public wxFileDropTarget {
public:
    void setFilesPanel(FilesPanel* page) { page_ = page; }
    bool OnDropFiles(wxCoord x, wxCoord y, const wxArrayString& filenames) override;

private:
    FilesPanel* page_ = nullptr;
};

class FilesPanel : public wxPanel {
public:
    // The page shows and edits the global settings of its window.
    FilesPanel(wxWindow* parent, GlobalSettings& global);

    // Adds existing files (the command line): the choosers keep their folder.
    void addFilesFromList(const std::vector<std::string>& files);
    // Adds dropped paths, with the same checks.
    void dropFiles(const std::vector<std::string>& filenames);
    // Recomputes the state (YES/NO/DPGn) of every entry.
    void refreshStates();

    // Button handlers (the event is stopped here).
    void addMedia(wxCommandEvent& event);
    void restoreMenu(wxCommandEvent& event);
    void restoreMenu();
    void addFile(wxCommandEvent& event);
    void addDvd(wxCommandEvent& event);
    void addVcd(wxCommandEvent& event);
    void deleteMedia(wxCommandEvent& event);
    void playMedia(wxCommandEvent& event);
    void showMediaInfo(wxCommandEvent& event);
    void showMediaSettings(wxCommandEvent& event);
    void deleteMediaSettings(wxCommandEvent& event);
    // Batch controls.
    void changeDPGLevel(wxCommandEvent& event);
    void changeQuality(wxCommandEvent& event);
    void previewMedia(wxCommandEvent& event);
    void startEncoding(wxCommandEvent& event);

    // Copies the two choices and the remembered disc devices into the
    // settings. With check, a choice without a selection throws; without, it
    // leaves its setting as it is.
    void choicesToSettings(Settings& settings, bool check = true) const;

    // What the page holds, for the window's own use and for tests.
    std::vector<Source> sources() const { return list_->sources(); }
    std::string stateOf(int row) const;   // "Indv Settings", UTF-8
    std::string resultOf(int row) const;  // "Status", UTF-8
    bool addButtonsShown() const;
    const std::string& lastFolder() const { return lastFilePath_; }
    FilesList* list() const { return list_; }
    wxChoice* versionChoice() const { return version_; }
    wxChoice* qualityChoice() const { return quality_; }
    wxStaticText* batchSummary() const { return summary_; }

    // The right-click menu's "Open output folder" for the selected done row.
    void openOutputFolder();
    // "Play DPG": the file the selected done row became, in the player.
    void playOutput();
    // "Encode again": the selected failed or aborted rows join the running
    // batch, or make a batch of their own.
    void encodeAgain();
    // Moves the selected row up (-1) or down (+1); during a batch only
    // waiting rows move, past other waiting rows.
    void moveSelected(int step);

    // Presets: choosing one sets its values on every page; the user's own
    // are saved from what the window shows, renamed and deleted.
    void choosePreset();
    void saveAsPreset();
    void renamePreset();
    void deletePreset();
    wxChoice* presetChoice() const { return preset_; }
    // Renaming and deleting are offered for the user's own presets only.
    bool ownPresetChosen() const;
    // The preset the choice shows; empty when none.
    std::string chosenPreset() const;
    // The same as Presets::storedName gave it when the choice was filled
    // (the language may have changed since).
    std::string presetToRemember() const;

    // The batch that runs from this page, if any.
    bool batchRunning() const { return queue_ != nullptr; }
    CustomProgressDialog* batchProgress() const { return progress_; }
    // Closing the window during a batch asks as Abort does; after a Yes the
    // window closes once the batch has stopped. False when the user said No.
    bool abortToClose();
    // The file chooser of "Add File", from anywhere in the window.
    void chooseFiles();
    void selectAllRows();
    // Selects rows as the user would, and updates what the commands may do.
    void selectRows(const std::vector<int>& rows);
    // Enables exactly the commands that have something to act on.
    void updateCommands();

private:
    enum class Origin { Chooser, Drop, CommandLine };
    // The steps of building the page.
    void makeList();     // the list of sources, which takes dropped files
    void makeButtons();  // the commands beside the list (the main set and the add set)
    // The version and quality choices, Start and the summary of the last batch.
    wxBoxSizer* makeVersionRow();
    wxBoxSizer* makePresetRow();  // the presets and their commands
    void layOut(wxBoxSizer* versionRow, wxBoxSizer* presetRow);
    void nameForScreenReaders();
    void bindCommands();      // buttons, choices and the preset menu
    void bindKeysAndMenus();  // the list's keys and row menu, the page's shortcuts
    // Encodes the given rows in list order; rows added meanwhile join them.
    void runBatch(const std::vector<int>& rows);
    void fillPresets(const std::string& selected);
    // The version and quality choices and the option pages show the settings.
    void showSettings();
    // The size column of every row: the expected size from the bit rates the
    // pages show and the source's length, or the real size of the file written.
    void refreshSizes();
    void refreshSize(int row);
    // After a batch, however it ended: the controls come back.
    void endBatch();
    // Tells the running batch which rows wait, in list order.
    void syncQueue();
    // Whether a row may leave the list or move now.
    bool rowIsFree(int row) const;
    // Adds paths that name readable regular files; lists the others in one error box.
    void addPaths(const std::vector<std::string>& paths, Origin origin);
    void appendEntry(const Source& source);
    std::string stateText(const Source& source) const;
    bool isDpgEntry(const Source& source) const;
    // The one selected source; shows "Select one media source." otherwise.
    std::optional<Source> oneSelected();
    void showMainButtons(bool show);
    void onContextMenu(wxDataViewEvent& event);
    // The commands on the selected rows, at where (the pointer's place when wxDefaultPosition).
    void showRowMenu(const wxPoint& where);
    void onListKey(wxKeyEvent& event);
    wxButton* button(wxWindow* parent, const wxString& label, const char* name);

    GlobalSettings& global_;
    FilesList* list_;
    wxPanel* buttons_;
    wxGridBagSizer* buttonSizer_;
    // Main set.
    wxButton* addMedia_;
    wxButton* deleteMedia_;
    wxButton* mediaInfo_;
    wxButton* playMedia_;
    wxButton* preview_;
    wxStaticText* settingsHeading_;
    wxButton* setSettings_;
    wxButton* deleteSettings_;
    // Add set.
    wxButton* addFile_;
    wxButton* addDvd_;
    wxButton* addVcd_;
    wxButton* cancel_;
    // Batch controls.
    wxChoice* version_;
    wxChoice* quality_;
    wxButton* start_;
    wxStaticText* summary_;
    wxChoice* preset_;
    wxButton* savePreset_;
    wxButton* presetMenu_;
    std::vector<std::string> presetNames_;
    std::vector<std::string> presetKeys_;  // each as Presets::storedName gives it
    wxBoxSizer* controls_;
    wxBoxSizer* bottom_;
    std::vector<int> versionValues_;
    std::vector<std::string> qualityValues_;

    std::string lastFilePath_;
    // The disc devices the Add dialogs last accepted; loading one source's
    // configuration must not decide what the user configuration file keeps.
    std::string dvdDevice_;
    std::string vcdDevice_;

    // While a batch runs: its queue and its progress panel.
    std::unique_ptr<BatchQueue> queue_;
    CustomProgressDialog* progress_ = nullptr;
    bool closeAfterBatch_ = false;
    bool playing_ = false;

    // The running time of listed files, for their expected DPG size.
    std::map<std::uint64_t, double> lengths_;
    LengthProbe probe_;
};
