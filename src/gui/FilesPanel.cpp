#include "gui/FilesPanel.h"

#include "core/ConfigurationManager.h"
#include "core/FileChecks.h"
#include "core/Globals.h"
#include "core/RuvixError.h"
#include "core/Translate.h"
#include "dpg/DpgHeader.h"
#include "gui/Accessible.h"
#include "gui/Dialogs.h"
#include "gui/FilesPanelLinks.h"
#include "gui/GlobalSettings.h"
#include "gui/GuiEncode.h"
#include "gui/WindowState.h"

#include <wx/accel.h>
#include <wx/button.h>
#include <wx/choice.h>
#include <wx/gbsizer.h>
#include <wx/menu.h>
#include <wx/stattext.h>
#include <wx/utils.h>

#include <algorithm>
#include <filesystem>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

// Commands of the right-click menu and the keyboard.
enum {
    ID_ADD_FILES = wxID_HIGHEST + 100,
    ID_PLAY,
    ID_INFO,
    ID_PREVIEW,
    ID_SET_SETTINGS,
    ID_DELETE_SETTINGS,
    ID_DELETE_MEDIA,
    ID_OPEN_FOLDER,
};

bool pathExists(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

// A command run from a button, a key or the menu: the same handler as the button.
void click(wxButton* button)
{
    wxCommandEvent event(wxEVT_BUTTON, button->GetId());
    event.SetEventObject(button);
    button->ProcessWindowEvent(event);
}

}  // namespace

// ---- FileDropTarget ----

bool FileDropTarget::OnDropFiles(wxCoord, wxCoord, const wxArrayString& filenames)
{
    if (!page_)
        return false;
    std::vector<std::string> paths;
    for (const wxString& name : filenames)
        paths.push_back(Dialogs::toPath(name));
    Dialogs::guard(page_, [&] { page_->dropFiles(paths); });
    return true;
}

// ---- FilesPanel ----

wxButton* FilesPanel::button(wxWindow* parent, const wxString& label, const char* name)
{
    auto* b = new wxButton(parent, wxID_ANY, label);
    b->SetName(name);
    return b;
}

FilesPanel::FilesPanel(wxWindow* parent) : wxPanel(parent, wxID_ANY)
{
    lastFilePath_ = WindowState::lastFolder();
    dvdDevice_ = Globals::dpg_dvddevice;
    vcdDevice_ = Globals::dpg_vcddevice;

    auto* sizer = new wxGridBagSizer(0, 0);
    list_ = new FilesList(this);
    list_->SetName("mediaList");

    buttons_ = new wxPanel(this, wxID_ANY);
    buttonSizer_ = new wxGridBagSizer(0, 0);
    addMedia_ = button(buttons_, _("Add Media"), "addMedia");
    deleteMedia_ = button(buttons_, _("Delete Media"), "deleteMedia");
    mediaInfo_ = button(buttons_, _("Media Info"), "mediaInfo");
    playMedia_ = button(buttons_, _("Play Media"), "playMedia");
    preview_ = button(buttons_, _("DPG Preview"), "dpgPreview");
    settingsHeading_ = new wxStaticText(buttons_, wxID_ANY, _("Individual Settings"));
    setSettings_ = button(buttons_, _("Set"), "setSettings");
    deleteSettings_ = button(buttons_, _("Delete"), "deleteSettings");
    addFile_ = button(buttons_, _("Add File"), "addFile");
    addDvd_ = button(buttons_, _("Add DVD"), "addDvd");
    addVcd_ = button(buttons_, _("Add VCD"), "addVcd");
    cancel_ = button(buttons_, _("Cancel"), "cancelAdd");
    buttonSizer_->Add(addMedia_, wxGBPosition(1, 1), wxDefaultSpan, wxEXPAND);
    buttonSizer_->Add(deleteMedia_, wxGBPosition(2, 1), wxDefaultSpan, wxEXPAND);
    buttonSizer_->Add(mediaInfo_, wxGBPosition(3, 1), wxDefaultSpan, wxEXPAND);
    buttonSizer_->Add(playMedia_, wxGBPosition(5, 1), wxDefaultSpan, wxEXPAND);
    buttonSizer_->Add(preview_, wxGBPosition(6, 1), wxDefaultSpan, wxEXPAND);
    buttonSizer_->Add(settingsHeading_, wxGBPosition(8, 1), wxDefaultSpan, wxALIGN_CENTER);
    buttonSizer_->Add(setSettings_, wxGBPosition(10, 1), wxDefaultSpan, wxEXPAND);
    buttonSizer_->Add(deleteSettings_, wxGBPosition(11, 1), wxDefaultSpan, wxEXPAND);
    for (wxButton* b : {addFile_, addDvd_, addVcd_, cancel_})
        b->Hide();
    buttons_->SetSizer(buttonSizer_);

    auto* versionLabel = new wxStaticText(this, wxID_ANY, _("DPG Version") + " ");
    version_ = new wxChoice(this, wxID_ANY);
    version_->SetName("dpgVersion");
    for (int v = 0; v <= 4; ++v) {
        version_->Append(wxString::Format("%d", v));
        versionValues_.push_back(v);
    }
    if (Globals::dpg_version >= 0 && Globals::dpg_version <= 4)
        version_->SetSelection(Globals::dpg_version);
    auto* qualityLabel = new wxStaticText(this, wxID_ANY, _("Quality") + " ");
    quality_ = new wxChoice(this, wxID_ANY);
    quality_->SetName("quality");
    const std::pair<wxString, const char*> qualities[] = {
        {_("Low"), "low"}, {_("Normal"), "normal"}, {_("High"), "high"}, {_("Extra High"), "doublepass"}};
    for (const auto& [label, value] : qualities) {
        quality_->Append(label);
        qualityValues_.push_back(value);
        if (Globals::dpg_quality == value)
            quality_->SetSelection(quality_->GetCount() - 1);
    }
    start_ = new wxButton(this, wxID_ANY, _("Start Encoding"), wxDefaultPosition, wxSize(350, 50));
    start_->SetName("startEncoding");
    // What the last batch did, under the list.
    summary_ = new wxStaticText(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                                wxST_NO_AUTORESIZE | wxST_ELLIPSIZE_MIDDLE);
    summary_->SetName("batchSummary");

    sizer->Add(list_, wxGBPosition(1, 1), wxGBSpan(6, 6), wxEXPAND);
    sizer->Add(summary_, wxGBPosition(7, 1), wxGBSpan(1, 6), wxEXPAND | wxALIGN_CENTER_VERTICAL);
    sizer->Add(buttons_, wxGBPosition(0, 8), wxGBSpan(11, 1), wxEXPAND);
    sizer->Add(versionLabel, wxGBPosition(8, 1), wxDefaultSpan, wxALIGN_RIGHT | wxALIGN_CENTER_VERTICAL);
    sizer->Add(version_, wxGBPosition(8, 2), wxDefaultSpan);
    sizer->Add(qualityLabel, wxGBPosition(8, 4), wxDefaultSpan, wxALIGN_RIGHT | wxALIGN_CENTER_VERTICAL);
    sizer->Add(quality_, wxGBPosition(8, 5), wxDefaultSpan);
    sizer->Add(start_, wxGBPosition(10, 1), wxGBSpan(1, 6), wxALIGN_CENTER_HORIZONTAL);
    // An empty last row and column: the same margin on the right and below as on the left and above.
    sizer->Add(sizer->GetEmptyCellSize().GetWidth(), sizer->GetEmptyCellSize().GetHeight(), wxGBPosition(11, 9));
    // A larger window gives its room to the list.
    sizer->AddGrowableCol(3);
    sizer->AddGrowableRow(3);
    SetSizer(sizer);

    auto* target = new FileDropTarget;
    target->setFilesPanel(this);
    list_->SetDropTarget(target);  // the list owns it

    // Screen readers: the controls without a label of their own get one.
    Accessible::setName(list_, _("Media sources to encode"));
    Accessible::setName(version_, _("DPG Version"));
    Accessible::setName(quality_, _("Quality"));
    Accessible::setName(setSettings_, _("Set individual settings"));
    Accessible::setName(deleteSettings_, _("Delete individual settings"));

    addMedia_->Bind(wxEVT_BUTTON, &FilesPanel::addMedia, this);
    deleteMedia_->Bind(wxEVT_BUTTON, &FilesPanel::deleteMedia, this);
    mediaInfo_->Bind(wxEVT_BUTTON, &FilesPanel::showMediaInfo, this);
    playMedia_->Bind(wxEVT_BUTTON, &FilesPanel::playMedia, this);
    preview_->Bind(wxEVT_BUTTON, &FilesPanel::previewMedia, this);
    setSettings_->Bind(wxEVT_BUTTON, &FilesPanel::showMediaSettings, this);
    deleteSettings_->Bind(wxEVT_BUTTON, &FilesPanel::deleteMediaSettings, this);
    addFile_->Bind(wxEVT_BUTTON, &FilesPanel::addFile, this);
    addDvd_->Bind(wxEVT_BUTTON, &FilesPanel::addDvd, this);
    addVcd_->Bind(wxEVT_BUTTON, &FilesPanel::addVcd, this);
    cancel_->Bind(wxEVT_BUTTON, static_cast<void (FilesPanel::*)(wxCommandEvent&)>(&FilesPanel::restoreMenu), this);
    version_->Bind(wxEVT_CHOICE, &FilesPanel::changeDPGLevel, this);
    quality_->Bind(wxEVT_CHOICE, &FilesPanel::changeQuality, this);
    start_->Bind(wxEVT_BUTTON, &FilesPanel::startEncoding, this);

    // Keyboard and menu: Enter (or a double click) plays an entry, Delete
    // removes the selection, Ctrl+O adds files, the context menu offers the
    // commands on entries.
    list_->Bind(wxEVT_DATAVIEW_ITEM_ACTIVATED, [this](wxDataViewEvent&) {
        if (playMedia_->IsEnabled())
            click(playMedia_);
    });
    list_->Bind(wxEVT_DATAVIEW_SELECTION_CHANGED, [this](wxDataViewEvent& event) {
        event.Skip();
        updateCommands();
    });
    list_->Bind(wxEVT_KEY_DOWN, &FilesPanel::onListKey, this);
    list_->Bind(wxEVT_DATAVIEW_ITEM_CONTEXT_MENU, [this](wxDataViewEvent& event) { onContextMenu(event); });
    wxAcceleratorEntry keys[] = {{wxACCEL_CTRL, 'O', ID_ADD_FILES}};
    SetAcceleratorTable(wxAcceleratorTable(1, keys));
    Bind(wxEVT_MENU, [this](wxCommandEvent&) { click(addFile_); }, ID_ADD_FILES);
    Bind(wxEVT_MENU, [this](wxCommandEvent&) { click(playMedia_); }, ID_PLAY);
    Bind(wxEVT_MENU, [this](wxCommandEvent&) { click(mediaInfo_); }, ID_INFO);
    Bind(wxEVT_MENU, [this](wxCommandEvent&) { click(preview_); }, ID_PREVIEW);
    Bind(wxEVT_MENU, [this](wxCommandEvent&) { click(setSettings_); }, ID_SET_SETTINGS);
    Bind(wxEVT_MENU, [this](wxCommandEvent&) { click(deleteSettings_); }, ID_DELETE_SETTINGS);
    Bind(wxEVT_MENU, [this](wxCommandEvent&) { click(deleteMedia_); }, ID_DELETE_MEDIA);
    Bind(wxEVT_MENU, [this](wxCommandEvent&) { openOutputFolder(); }, ID_OPEN_FOLDER);
    updateCommands();
}

// ---- The list ----

std::string FilesPanel::stateOf(int row) const
{
    return list_->state(row).utf8_string();
}

std::string FilesPanel::resultOf(int row) const
{
    return list_->statusText(row).utf8_string();
}

bool FilesPanel::isDpgEntry(const std::string& source) const
{
    if (Globals::isDiscSource(source))
        return false;
    try {
        return DpgHeader::getVersionFromFile(source).has_value();
    } catch (const std::exception&) {
        return false;  // an entry that can no longer be read is no DPG entry; encoding reports it
    }
}

std::string FilesPanel::stateText(const std::string& source) const
{
    if (!Globals::isDiscSource(source)) {
        std::optional<int> version;
        try {
            version = DpgHeader::getVersionFromFile(source);
        } catch (const std::exception&) {
            // An entry that can no longer be read is no DPG entry; encoding reports it.
        }
        if (version)
            return wxGetTranslation(wxString::Format("DPG%i", *version)).utf8_string();
    }
    const bool own = pathExists(ConfigurationManager::getMediaConfiguration(source));
    return own ? _("YES").utf8_string() : _("NO").utf8_string();
}

void FilesPanel::appendEntry(const std::string& source)
{
    list_->append(source, Dialogs::fromUtf8(stateText(FilesList::normalised(source))));
    updateCommands();
}

void FilesPanel::refreshStates()
{
    for (int row = 0; row < list_->count(); ++row)
        list_->setState(row, Dialogs::fromUtf8(stateText(list_->source(row))));
    updateCommands();
}

void FilesPanel::addPaths(const std::vector<std::string>& paths, Origin origin)
{
    std::vector<std::string> refused;
    for (const std::string& given : paths) {
        const std::string path = FilesList::normalised(given);
        if (!pathExists(path))
            continue;  // a name that is gone is skipped without a message
        if (origin == Origin::Chooser)
            lastFilePath_ = fs::path(path).parent_path().string();
        if (list_->find(path))
            continue;
        // Folders, devices, pipes and files that cannot be read are no media sources.
        if (!FileChecks::isReadableRegularFile(path)) {
            refused.push_back(path);
            continue;
        }
        appendEntry(path);
    }
    if (origin == Origin::Chooser)
        WindowState::setLastFolder(lastFilePath_);
    if (!refused.empty()) {
        std::string message = tr("These paths are not readable files and were not added:");
        for (const std::string& path : refused)
            message += "\n" + path;
        throw RuvixError(message);
    }
}

void FilesPanel::addFilesFromList(const std::vector<std::string>& files)
{
    addPaths(files, Origin::CommandLine);
}

void FilesPanel::dropFiles(const std::vector<std::string>& filenames)
{
    addPaths(filenames, Origin::Drop);
}

void FilesPanel::selectRows(const std::vector<int>& rows)
{
    list_->selectRows(rows);
    updateCommands();
}

void FilesPanel::chooseFiles()
{
    click(addFile_);
}

void FilesPanel::selectAllRows()
{
    list_->selectAll();
    list_->SetFocus();
    updateCommands();
}

void FilesPanel::updateCommands()
{
    const std::vector<int> selected = list_->selectedRows();
    const bool one = selected.size() == 1;
    deleteMedia_->Enable(!selected.empty());
    // Only a selection that holds a source with settings of its own has any to delete.
    deleteSettings_->Enable(std::any_of(selected.begin(), selected.end(), [this](int row) {
        const std::string& source = list_->source(row);
        return ConfigurationManager::hasMediaConfiguration(source) && !isDpgEntry(source);
    }));
    mediaInfo_->Enable(one);
    playMedia_->Enable(one);
    preview_->Enable(one);
    // A DPG entry is converted back to AVI: it takes no individual settings.
    setSettings_->Enable(one && !isDpgEntry(list_->source(selected.front())));
    start_->Enable(list_->count() > 0);
}

std::optional<std::string> FilesPanel::oneSelected()
{
    const std::vector<int> rows = list_->selectedRows();
    if (rows.size() != 1) {
        Dialogs::error(this, _("Select one media source."));
        return std::nullopt;
    }
    return list_->source(rows.front());
}

// ---- Button sets ----

bool FilesPanel::addButtonsShown() const
{
    return addFile_->IsShown();
}

void FilesPanel::showMainButtons(bool show)
{
    wxButton* mainSet[] = {addMedia_, deleteMedia_, mediaInfo_, playMedia_};
    wxButton* addSet[] = {addFile_, addDvd_, addVcd_, cancel_};
    const int rows[] = {1, 2, 3, 5};
    wxButton* const* leaving = show ? addSet : mainSet;
    wxButton* const* coming = show ? mainSet : addSet;
    for (int i = 0; i < 4; ++i) {
        buttonSizer_->Detach(leaving[i]);
        leaving[i]->Hide();
    }
    for (int i = 0; i < 4; ++i) {
        if (!buttonSizer_->GetItem(coming[i]))
            buttonSizer_->Add(coming[i], wxGBPosition(rows[i], 1), wxDefaultSpan, wxEXPAND);
        coming[i]->Show();
    }
    preview_->Show(show);
    settingsHeading_->Show(show);
    setSettings_->Show(show);
    deleteSettings_->Show(show);
    buttons_->Layout();
    Layout();
}

void FilesPanel::addMedia(wxCommandEvent&)
{
    showMainButtons(false);
    addFile_->SetFocus();
}

void FilesPanel::restoreMenu(wxCommandEvent&)
{
    restoreMenu();
}

void FilesPanel::restoreMenu()
{
    if (addButtonsShown()) {
        showMainButtons(true);
        addMedia_->SetFocus();
    }
}

// ---- Adding ----

void FilesPanel::addFile(wxCommandEvent&)
{
    Dialogs::guard(this, [this] {
        std::vector<std::string> chosen =
            Dialogs::chooseFiles(this, _("Select the files to be encoded"), lastFilePath_,
                                 Dialogs::FileFilter::VideoFiles);
        restoreMenu();
        addPaths(chosen, Origin::Chooser);
    });
    restoreMenu();
}

void FilesPanel::addDvd(wxCommandEvent&)
{
    Dialogs::guard(this, [this] {
        std::optional<std::string> source = FilesPanelLinks::askDvdSource(this);
        restoreMenu();
        if (!source)
            return;
        dvdDevice_ = Globals::dpg_dvddevice;
        if (!list_->find(*source))
            appendEntry(*source);
    });
    restoreMenu();
}

void FilesPanel::addVcd(wxCommandEvent&)
{
    Dialogs::guard(this, [this] {
        std::optional<std::string> source = FilesPanelLinks::askVcdSource(this);
        restoreMenu();
        if (!source)
            return;
        vcdDevice_ = Globals::dpg_vcddevice;
        if (!list_->find(*source))
            appendEntry(*source);
    });
    restoreMenu();
}

// ---- Commands on entries ----

void FilesPanel::deleteMedia(wxCommandEvent&)
{
    const std::vector<int> rows = list_->selectedRows();
    if (rows.empty()) {
        Dialogs::error(this, _("No media sources selected."));
        return;
    }
    list_->remove(rows);
    // The row after the removed ones is selected, so Delete can go on.
    const int next = std::min(rows.front(), list_->count() - 1);
    if (next >= 0) {
        list_->selectRows({next});
        list_->EnsureVisible(list_->RowToItem(next));
    }
    updateCommands();
}

void FilesPanel::showMediaInfo(wxCommandEvent&)
{
    std::optional<std::string> source = oneSelected();
    if (!source)
        return;
    Dialogs::guard(this, [&] { FilesPanelLinks::show_information(*source, this); }, Dialogs::Show::Failure);
}

void FilesPanel::playMedia(wxCommandEvent&)
{
    wxBusyCursor busy;
    std::optional<std::string> source = oneSelected();
    if (!source)
        return;
    Dialogs::guard(this, [&] { FilesPanelLinks::play_files(*source); }, Dialogs::Show::Failure);
}

void FilesPanel::showMediaSettings(wxCommandEvent&)
{
    std::optional<std::string> source = oneSelected();
    if (!source)
        return;
    Dialogs::guard(this, [&] {
        if (!Globals::isDiscSource(*source) && DpgHeader::getVersionFromFile(*source))
            return;  // a DPG file is converted back, it takes no settings
        FilesPanelLinks::show_settings(*source, this);
    });
    // Every entry that shares the per-media file shows what is on disk now.
    Dialogs::guard(this, [this] { refreshStates(); });
}

void FilesPanel::deleteMediaSettings(wxCommandEvent&)
{
    const std::vector<int> rows = list_->selectedRows();
    if (rows.empty()) {
        Dialogs::error(this, _("No media sources selected."));
        return;
    }
    Dialogs::guard(this, [&] {
        for (int row : rows) {
            // A file that cannot be read any more still may have settings to delete.
            const std::string source = list_->source(row);
            if (!isDpgEntry(source))
                ConfigurationManager::deleteConfiguration(source);
        }
    });
    Dialogs::guard(this, [this] { refreshStates(); });
}

void FilesPanel::onListKey(wxKeyEvent& event)
{
    if ((event.GetKeyCode() == WXK_DELETE || event.GetKeyCode() == WXK_NUMPAD_DELETE) &&
        event.GetModifiers() == wxMOD_NONE) {
        click(deleteMedia_);
        return;
    }
    event.Skip();
}

void FilesPanel::onContextMenu(wxDataViewEvent& event)
{
    // A right click on a row that is not selected selects only it first.
    const wxDataViewItem item = event.GetItem();
    if (item.IsOk() && !list_->IsSelected(item)) {
        list_->UnselectAll();
        list_->Select(item);
        updateCommands();
    }
    const std::vector<int> rows = list_->selectedRows();
    wxMenu menu;
    menu.Append(ID_PLAY, _("Play Media"));
    menu.Append(ID_INFO, _("Media Info"));
    menu.Append(ID_PREVIEW, _("DPG Preview"));
    menu.AppendSeparator();
    menu.Append(ID_SET_SETTINGS, _("Set individual settings"));
    menu.Append(ID_DELETE_SETTINGS, _("Delete individual settings"));
    menu.AppendSeparator();
    menu.Append(ID_DELETE_MEDIA, _("Delete Media"));
    menu.Append(ID_ADD_FILES, _("Add File"));
    menu.Enable(ID_PLAY, playMedia_->IsEnabled());
    menu.Enable(ID_INFO, mediaInfo_->IsEnabled());
    menu.Enable(ID_PREVIEW, preview_->IsEnabled());
    menu.Enable(ID_SET_SETTINGS, setSettings_->IsEnabled());
    menu.Enable(ID_DELETE_SETTINGS, deleteSettings_->IsEnabled());
    menu.Enable(ID_DELETE_MEDIA, deleteMedia_->IsEnabled());
    // A source done in the last batch: its output's folder.
    if (rows.size() == 1 && list_->status(rows.front()).kind == RowStatus::Kind::Done) {
        menu.AppendSeparator();
        menu.Append(ID_OPEN_FOLDER, _("Open output folder"));
    }
    PopupMenu(&menu);
}

void FilesPanel::openOutputFolder()
{
    const std::vector<int> rows = list_->selectedRows();
    if (rows.size() != 1 || list_->status(rows.front()).kind != RowStatus::Kind::Done)
        return;
    const std::string folder = fs::path(list_->status(rows.front()).output).parent_path().string();
    Dialogs::guard(this, [&] {
        Dialogs::openWithDesktop(
            this, folder,
            wxString::Format(_("The folder %s could not be opened: no program to show folders was found."),
                             Dialogs::fromPath(folder)));
    });
}

// ---- Batch controls ----

void FilesPanel::changeDPGLevel(wxCommandEvent&)
{
    const int sel = version_->GetSelection();
    if (sel == wxNOT_FOUND || sel >= static_cast<int>(versionValues_.size()))
        return;
    Dialogs::guard(this, [&] { FilesPanelLinks::changeDPGLevel(versionValues_[sel], this); });
}

void FilesPanel::changeQuality(wxCommandEvent&)
{
    const int sel = quality_->GetSelection();
    if (sel == wxNOT_FOUND || sel >= static_cast<int>(qualityValues_.size()))
        return;
    Dialogs::guard(this, [&] { FilesPanelLinks::changeQuality(qualityValues_[sel], this); });
}

void FilesPanel::choicesToSettings(bool check)
{
    const int version = version_->GetSelection();
    const bool haveVersion = version != wxNOT_FOUND && version < static_cast<int>(versionValues_.size());
    if (check && !haveVersion)
        throw RuvixError(tr("Choose a DPG version."));
    const int quality = quality_->GetSelection();
    const bool haveQuality = quality != wxNOT_FOUND && quality < static_cast<int>(qualityValues_.size());
    if (check && !haveQuality)
        throw RuvixError(tr("Choose a quality."));
    if (haveVersion)
        Globals::dpg_version = versionValues_[version];
    if (haveQuality)
        Globals::dpg_quality = qualityValues_[quality];
    Globals::dpg_dvddevice = dvdDevice_;
    Globals::dpg_vcddevice = vcdDevice_;
}

void FilesPanel::previewMedia(wxCommandEvent&)
{
    wxBusyCursor busy;
    std::optional<std::string> source = oneSelected();
    if (!source)
        return;
    Dialogs::guard(
        this,
        [&] {
            // The preview runs with what the window shows, saved first: a
            // save that fails stops it. The source's own settings last while it
            // runs; the window's come back after it.
            GlobalSettings::save(nullptr);
            ConfigurationManager::Keeper keeper;
            ConfigurationManager::loadConfiguration(*source);
            FilesPanelLinks::preview_files(*source);
        },
        Dialogs::Show::Failure);
}

void FilesPanel::startEncoding(wxCommandEvent&)
{
    BatchOutcome outcome;
    const bool ran = Dialogs::guard(
        this,
        [&] {
            // A source deleted since it was listed fails alone in the batch.
            std::vector<std::string> files = sources();
            if (files.empty())
                throw RuvixError(tr("There are no media sources to process."));
            // The batch reads the saved settings: a save that fails stops it.
            // Each source's own settings are loaded as it is encoded; the
            // window's come back after the batch.
            GlobalSettings::save(&files);
            ConfigurationManager::Keeper keeper;

            summary_->SetLabel(wxEmptyString);
            outcome = gui_encode_batch(files, [this](std::size_t index, const RowStatus& status) {
                list_->setStatus(static_cast<int>(index), status);
            });
        },
        Dialogs::Show::Failure, "ENCODING ERROR");
    if (!ran)
        return;
    // A DPG entry became an AVI file; every state may have changed meanwhile.
    Dialogs::guard(this, [this] { refreshStates(); });
    const wxString summary = Dialogs::fromUtf8(outcome.summary());
    summary_->SetLabel(summary);
    summary_->SetToolTip(summary);
    // An abort the user confirmed needs no message; failures do.
    if (!outcome.failed.empty())
        Dialogs::showFailure(this, Dialogs::fromUtf8(outcome.failureLines()), Dialogs::fromUtf8(outcome.report()));
}
