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
};

bool sameSource(const std::string& a, const std::string& b)
{
#ifdef _WIN32
    // File names ignore letter case there.
    return wxString::FromUTF8(a).CmpNoCase(wxString::FromUTF8(b)) == 0;
#else
    return a == b;
#endif
}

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

// ---- CustomListCtrl ----

CustomListCtrl::CustomListCtrl(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size, long style)
    : wxListCtrl(parent, id, pos, size, style)
{
    Bind(wxEVT_SIZE, [this](wxSizeEvent& event) {
        event.Skip();
        CallAfter([this] { stretchLastColumn(); });
    });
}

void CustomListCtrl::stretchLastColumn()
{
    const int columns = GetColumnCount();
    if (columns == 0)
        return;
    int used = 0;
    for (int c = 0; c + 1 < columns; ++c)
        used += GetColumnWidth(c);
    const int last = GetClientSize().GetWidth() - used;
    const int header = GetColumnWidth(columns - 1);
    if (last > 0 && last != header)
        SetColumnWidth(columns - 1, std::max(last, 40));
}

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
    dvdDevice_ = Globals::dpg_dvddevice;
    vcdDevice_ = Globals::dpg_vcddevice;

    auto* sizer = new wxGridBagSizer(0, 0);
    list_ = new CustomListCtrl(this, wxID_ANY, wxDefaultPosition, wxSize(380, 150),
                               wxLC_REPORT | wxBORDER_NONE | wxLC_HRULES | wxLC_VRULES);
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

    sizer->Add(list_, wxGBPosition(1, 1), wxGBSpan(6, 6), wxEXPAND);
    sizer->Add(buttons_, wxGBPosition(0, 8), wxGBSpan(11, 1), wxEXPAND);
    sizer->Add(versionLabel, wxGBPosition(8, 1), wxDefaultSpan, wxALIGN_RIGHT | wxALIGN_CENTER_VERTICAL);
    sizer->Add(version_, wxGBPosition(8, 2), wxDefaultSpan);
    sizer->Add(qualityLabel, wxGBPosition(8, 4), wxDefaultSpan, wxALIGN_RIGHT | wxALIGN_CENTER_VERTICAL);
    sizer->Add(quality_, wxGBPosition(8, 5), wxDefaultSpan);
    sizer->Add(start_, wxGBPosition(10, 1), wxGBSpan(1, 6), wxALIGN_CENTER_HORIZONTAL);
    // An empty last row and column: the same margin on the right and below as on the left and above.
    sizer->Add(sizer->GetEmptyCellSize().GetWidth(), sizer->GetEmptyCellSize().GetHeight(), wxGBPosition(11, 9));
    sizer->AddGrowableCol(3);
    SetSizer(sizer);

    list_->InsertColumn(SourceColumn, _("Media sources to encode"), wxLIST_FORMAT_LEFT);
    list_->InsertColumn(StateColumn, _("Indv Settings"), wxLIST_FORMAT_CENTRE);
    list_->InsertColumn(ResultColumn, _("Result"), wxLIST_FORMAT_CENTRE);
    list_->SetColumnWidth(SourceColumn, 300);
    list_->SetColumnWidth(StateColumn, wxLIST_AUTOSIZE_USEHEADER);
    list_->SetColumnWidth(ResultColumn, wxLIST_AUTOSIZE_USEHEADER);
    list_->SetColumnWidth(SourceColumn,
                          std::max(120, 380 - list_->GetColumnWidth(StateColumn) - list_->GetColumnWidth(ResultColumn)));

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
    list_->Bind(wxEVT_LIST_ITEM_ACTIVATED, [this](wxListEvent&) { click(playMedia_); });
    list_->Bind(wxEVT_KEY_DOWN, &FilesPanel::onListKey, this);
    list_->Bind(wxEVT_CONTEXT_MENU, &FilesPanel::onContextMenu, this);
    wxAcceleratorEntry keys[] = {{wxACCEL_CTRL, 'O', ID_ADD_FILES}};
    SetAcceleratorTable(wxAcceleratorTable(1, keys));
    Bind(wxEVT_MENU, [this](wxCommandEvent&) { click(addFile_); }, ID_ADD_FILES);
    Bind(wxEVT_MENU, [this](wxCommandEvent&) { click(playMedia_); }, ID_PLAY);
    Bind(wxEVT_MENU, [this](wxCommandEvent&) { click(mediaInfo_); }, ID_INFO);
    Bind(wxEVT_MENU, [this](wxCommandEvent&) { click(preview_); }, ID_PREVIEW);
    Bind(wxEVT_MENU, [this](wxCommandEvent&) { click(setSettings_); }, ID_SET_SETTINGS);
    Bind(wxEVT_MENU, [this](wxCommandEvent&) { click(deleteSettings_); }, ID_DELETE_SETTINGS);
    Bind(wxEVT_MENU, [this](wxCommandEvent&) { click(deleteMedia_); }, ID_DELETE_MEDIA);
}

// ---- The list ----

std::vector<std::string> FilesPanel::sources() const
{
    std::vector<std::string> result;
    for (long i = 0; i < list_->GetItemCount(); ++i)
        result.push_back(Dialogs::toPath(list_->GetItemText(i, SourceColumn)));
    return result;
}

std::string FilesPanel::stateOf(long item) const
{
    return list_->GetItemText(item, StateColumn).utf8_string();
}

std::string FilesPanel::resultOf(long item) const
{
    return list_->GetItemText(item, ResultColumn).utf8_string();
}

std::optional<long> FilesPanel::findEntry(const std::string& source) const
{
    for (long i = 0; i < list_->GetItemCount(); ++i)
        if (sameSource(Dialogs::toPath(list_->GetItemText(i, SourceColumn)), source))
            return i;
    return std::nullopt;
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
    const long item = list_->InsertItem(list_->GetItemCount(), Dialogs::fromPath(source));
    list_->SetItem(item, StateColumn, Dialogs::fromUtf8(stateText(source)));
}

void FilesPanel::refreshStates()
{
    const std::vector<std::string> all = sources();
    for (std::size_t i = 0; i < all.size(); ++i) {
        const wxString state = Dialogs::fromUtf8(stateText(all[i]));
        if (list_->GetItemText(static_cast<long>(i), StateColumn) != state)
            list_->SetItem(static_cast<long>(i), StateColumn, state);
    }
}

void FilesPanel::addPaths(const std::vector<std::string>& paths, Origin origin)
{
    std::vector<std::string> refused;
    for (const std::string& path : paths) {
        if (!pathExists(path))
            continue;  // a name that is gone is skipped without a message
        if (origin == Origin::Chooser)
            lastFilePath_ = fs::path(path).parent_path().string();
        if (findEntry(path))
            continue;
        // Folders, devices, pipes and files that cannot be read are no media sources.
        if (!FileChecks::isReadableRegularFile(path)) {
            refused.push_back(path);
            continue;
        }
        appendEntry(path);
    }
    if (!refused.empty()) {
        std::string message = tr("These paths are not readable files and were not added:");
        for (const std::string& path : refused)
            message += "\n" + path;
        throw RuvixError(message);
    }
}

void FilesPanel::addFilesFromList(const std::vector<std::string>& files)
{
    addPaths(files, Origin::Chooser);
}

void FilesPanel::dropFiles(const std::vector<std::string>& filenames)
{
    addPaths(filenames, Origin::Drop);
}

std::vector<long> FilesPanel::selectedItems() const
{
    std::vector<long> items;
    for (long i = list_->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED); i != -1;
         i = list_->GetNextItem(i, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED))
        items.push_back(i);
    return items;
}

std::optional<std::string> FilesPanel::oneSelected()
{
    const std::vector<long> items = selectedItems();
    if (items.size() != 1) {
        Dialogs::error(this, _("Select one media source."));
        return std::nullopt;
    }
    return Dialogs::toPath(list_->GetItemText(items.front(), SourceColumn));
}

void FilesPanel::setResult(const std::string& source, const wxString& text)
{
    if (auto item = findEntry(source))
        list_->SetItem(*item, ResultColumn, text);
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
            Dialogs::chooseFiles(this, _("Select the files to be encoded"), lastFilePath_);
        restoreMenu();
        addFilesFromList(chosen);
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
        if (!findEntry(*source))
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
        if (!findEntry(*source))
            appendEntry(*source);
    });
    restoreMenu();
}

// ---- Commands on entries ----

void FilesPanel::deleteMedia(wxCommandEvent&)
{
    const std::vector<long> items = selectedItems();
    if (items.empty()) {
        Dialogs::error(this, _("No media sources selected."));
        return;
    }
    for (auto it = items.rbegin(); it != items.rend(); ++it)
        list_->DeleteItem(*it);
    // Keep a selection where the first removed entry was, so Delete can go on.
    const long next = std::min<long>(items.front(), list_->GetItemCount() - 1);
    if (next >= 0) {
        list_->SetItemState(next, wxLIST_STATE_FOCUSED, wxLIST_STATE_FOCUSED);
    }
}

void FilesPanel::showMediaInfo(wxCommandEvent&)
{
    std::optional<std::string> source = oneSelected();
    if (!source)
        return;
    Dialogs::guard(this, [&] { FilesPanelLinks::show_information(*source, this); }, Dialogs::Show::OutputText);
}

void FilesPanel::playMedia(wxCommandEvent&)
{
    wxBusyCursor busy;
    std::optional<std::string> source = oneSelected();
    if (!source)
        return;
    Dialogs::guard(this, [&] { FilesPanelLinks::play_files(*source); }, Dialogs::Show::OutputText);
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
    const std::vector<long> items = selectedItems();
    if (items.empty()) {
        Dialogs::error(this, _("No media sources selected."));
        return;
    }
    Dialogs::guard(this, [&] {
        for (long item : items) {
            const std::string source = Dialogs::toPath(list_->GetItemText(item, SourceColumn));
            std::optional<int> version;
            try {
                if (!Globals::isDiscSource(source))
                    version = DpgHeader::getVersionFromFile(source);
            } catch (const std::exception&) {
                // A file that cannot be read any more still may have settings to delete.
            }
            if (!version)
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

void FilesPanel::onContextMenu(wxContextMenuEvent& event)
{
    // A right click on an entry that is not selected selects only it first.
    wxPoint at = event.GetPosition();
    if (at != wxDefaultPosition) {
        int flags = 0;
        const long item = list_->HitTest(list_->ScreenToClient(at), flags);
        if (item != wxNOT_FOUND && !(list_->GetItemState(item, wxLIST_STATE_SELECTED) & wxLIST_STATE_SELECTED)) {
            for (long i : selectedItems())
                list_->SetItemState(i, 0, wxLIST_STATE_SELECTED);
            list_->SetItemState(item, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED,
                                wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
        }
    }
    const std::size_t selected = selectedItems().size();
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
    for (int id : {ID_PLAY, ID_INFO, ID_PREVIEW, ID_SET_SETTINGS})
        menu.Enable(id, selected == 1);
    for (int id : {ID_DELETE_SETTINGS, ID_DELETE_MEDIA})
        menu.Enable(id, selected > 0);
    PopupMenu(&menu);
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
        Dialogs::Show::OutputText);
}

void FilesPanel::startEncoding(wxCommandEvent&)
{
    Dialogs::guard(
        this,
        [this] {
            std::vector<std::string> files;
            for (const std::string& entry : sources()) {
                if (!Globals::isDiscSource(entry) && !FileChecks::isReadableRegularFile(entry))
                    throw RuvixError(format1(tr("Cannot read file %s."), entry));
                files.push_back(entry);
            }
            if (files.empty())
                throw RuvixError(tr("There are no media sources to process."));
            // The batch reads the saved settings: a save that fails stops it.
            // Each source's own settings are loaded as it is encoded; the
            // window's come back after the batch.
            GlobalSettings::save(&files);
            ConfigurationManager::Keeper keeper;

            for (const std::string& source : files)
                setResult(source, wxEmptyString);
            const BatchOutcome outcome = gui_encode_batch(files);
            for (const std::string& source : outcome.encoded)
                setResult(source, _("Done"));
            for (const auto& failed : outcome.failed)
                setResult(failed.first, _("Failed"));
            // A DPG entry became an AVI file; every state may have changed meanwhile.
            refreshStates();
            const std::string report = outcome.report();
            if (!report.empty())
                throw RuvixError(report);
        },
        Dialogs::Show::OutputText, "ENCODING ERROR");
}
