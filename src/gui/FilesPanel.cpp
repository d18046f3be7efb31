/*
 * Builds the page where media sources are queued and encoded, and answers its buttons, keys, menus
 * and drops. Sources arrive from the file chooser, the command line, a drop or a disc dialog, and
 * appendEntry() turns each into a row, asks for its length and, during a batch, queues it. Rows
 * are known outside the list by their identifier, since a row number changes when rows are moved
 * or removed: lengths_, the probe and the batch queue go by it. runBatch() copies the settings,
 * creates queue_ and progress_, and returns when the batch has ended; endBatch() undoes both. Code
 * that changes rows calls syncQueue() to pass the new order to a running batch, and
 * updateCommands() to enable the buttons that fit the selection.
 */
#include "gui/FilesPanel.h"

#include "core/ConfigurationManager.h"
#include "core/FileChecks.h"
#include "core/Presets.h"
#include "core/RuvixError.h"
#include "core/Translate.h"
#include "dpg/DpgHeader.h"
#include "encoder/Encoder.h"
#include "gui/Accessible.h"
#include "gui/CustomProgressDialog.h"
#include "gui/Dialogs.h"
#include "gui/FilesPanelLinks.h"
#include "gui/GlobalSettings.h"
#include "gui/GuiEncode.h"
#include "gui/WindowState.h"

#include <wx/accel.h>
#include <wx/button.h>
#include <wx/choice.h>
#include <wx/gbsizer.h>
#include <wx/sizer.h>
#include <wx/menu.h>
#include <wx/stattext.h>
#include <wx/utils.h>

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

// Commands of the right-click menu and the keyboard.
enum {
    // The numbers start above wxID_HIGHEST so that they cannot meet one of the toolkit's stock
    // identifiers. The rest count up from the first, so a new command can go anywhere in the list.
    ID_ADD_FILES = wxID_HIGHEST + 100,
    ID_PLAY,
    ID_INFO,
    ID_PREVIEW,
    ID_SET_SETTINGS,
    ID_DELETE_SETTINGS,
    ID_DELETE_MEDIA,
    ID_OPEN_FOLDER,
    ID_PLAY_OUTPUT,
    ID_ENCODE_AGAIN,
    ID_MOVE_UP,
    ID_MOVE_DOWN,
    ID_RENAME_PRESET,
    ID_DELETE_PRESET,
};

// None, Waiting and Encoding do not count as finished. rowIsFree() relies on this to let go of a
// row that the queue has taken but is done with.
bool finished(const RowStatus& status)
{
    return status.kind == RowStatus::Kind::Done || status.kind == RowStatus::Kind::Failed ||
           status.kind == RowStatus::Kind::Aborted;
}

// stat() follows symbolic links, so a link whose target is gone counts as missing. So does a path
// that cannot be looked up for another reason, such as a folder that may not be entered.
bool pathExists(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

// A command run from a button, a key or the menu: the same handler as the button.
void click(wxButton* button)
{
    // The handler runs before click() returns. The event is sent whether or not the button is
    // enabled or visible, so a caller or the handler itself has to check what a disabled button
    // would have prevented.
    wxCommandEvent event(wxEVT_BUTTON, button->GetId());
    event.SetEventObject(button);
    button->ProcessWindowEvent(event);
}

}  // namespace

// ---- FileDropTarget ----

bool FileDropTarget::OnDropFiles(wxCoord, wxCoord, const wxArrayString& filenames)
{
    // Without a page the drop is refused, which tells the source of the drag that nothing was
    // taken.
    if (!page_)
        return false;
    std::vector<std::string> paths;
    for (const wxString& name : filenames)
        paths.push_back(Dialogs::toPath(name));
    // addPaths() throws after adding what it could, so the error is handled here and does not
    // travel into the toolkit's drag and drop code. The drop still counts as accepted.
    Dialogs::guard(page_, [&] { page_->dropFiles(paths); });
    return true;
}

// ---- FilesPanel ----

wxButton* FilesPanel::button(wxWindow* parent, const wxString& label, const char* name)
{
    auto* b = new wxButton(parent, wxID_ANY, label);
    // This is the window's internal name, which is not translated and not shown; the label is what
    // the user reads. The parent window owns the button.
    b->SetName(name);
    return b;
}

// The order in the body matters: layOut() takes its margins from the sizer that makeButtons()
// creates, and the binding and naming steps use controls that must exist by then. The probe's
// callback uses list_, so no length may be requested before makeList() has run. updateCommands()
// comes last because it reads the list and sets nearly every button.
FilesPanel::FilesPanel(wxWindow* parent, GlobalSettings& global)
    : wxPanel(parent, wxID_ANY),
      global_(global),
      probe_(*this, [this](std::uint64_t id, double seconds) {
          // The length is kept by identifier, so it still belongs to the right source if rows were
          // moved while the probe worked. The row number is looked up only now, to show the size.
          lengths_[id] = seconds;
          if (const std::optional<int> row = list_->rowOf(id))
              refreshSize(*row);
      })
{
    lastFilePath_ = WindowState::lastFolder();
    dvdDevice_ = global_.value().dpg_dvddevice;
    vcdDevice_ = global_.value().dpg_vcddevice;

    makeList();
    makeButtons();
    wxBoxSizer* versionRow = makeVersionRow();
    wxBoxSizer* presetRow = makePresetRow();
    layOut(versionRow, presetRow);
    nameForScreenReaders();
    bindCommands();
    bindKeysAndMenus();
    updateCommands();
}

void FilesPanel::makeList()
{
    list_ = new FilesList(this);
    list_->SetName("mediaList");
    // Without the cancel, a late result would put a length back into lengths_ for an identifier
    // that no row has any more.
    list_->removed = [this](std::uint64_t id) {
        probe_.cancel(id);
        lengths_.erase(id);
    };

    auto* target = new FileDropTarget;
    target->setFilesPanel(this);
    list_->SetDropTarget(target);  // the list owns it
}

void FilesPanel::makeButtons()
{
    buttons_ = new wxPanel(this, wxID_ANY);
    // Everything stands in column 1, with row and column 0 left empty as a margin. The skipped
    // rows 4, 7 and 9 are empty cells that separate the groups.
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
    // The four buttons for adding exist from the start but are in no sizer yet: their cells are
    // held by the main set, and a grid bag sizer does not accept two items in one cell.
    // showMainButtons() exchanges the sets.
    for (wxButton* b : {addFile_, addDvd_, addVcd_, cancel_})
        b->Hide();
    buttons_->SetSizer(buttonSizer_);
}

wxBoxSizer* FilesPanel::makeVersionRow()
{
    auto* versionLabel = new wxStaticText(this, wxID_ANY, _("DPG Version") + " ");
    version_ = new wxChoice(this, wxID_ANY);
    version_->SetName("dpgVersion");
    // versionValues_ runs parallel to the choice's entries: the selected index is looked up in it
    // to get the version. An entry added to one must be added to the other at the same place.
    for (int v = 0; v <= 4; ++v) {
        version_->Append(wxString::Format("%d", v));
        versionValues_.push_back(v);
    }
    // A stored version outside 0 to 4 selects nothing. The choice then stays empty until the user
    // picks one, and choicesToSettings() refuses to go on when it is asked to check.
    if (global_.value().dpg_version >= 0 && global_.value().dpg_version <= 4)
        version_->SetSelection(global_.value().dpg_version);
    auto* qualityLabel = new wxStaticText(this, wxID_ANY, _("Quality") + " ");
    quality_ = new wxChoice(this, wxID_ANY);
    quality_->SetName("quality");
    const std::pair<wxString, const char*> qualities[] = {
        {_("Low"), "low"}, {_("Normal"), "normal"}, {_("High"), "high"}, {_("Extra High"), "doublepass"}};
    // The labels are translated, the values are what the settings hold, and the shared index joins
    // them: "Extra High" at index 3 stands for "doublepass". A stored quality that matches no
    // value leaves the choice empty.
    for (const auto& [label, value] : qualities) {
        quality_->Append(label);
        qualityValues_.push_back(value);
        if (global_.value().dpg_quality.text() == value)
            quality_->SetSelection(quality_->GetCount() - 1);
    }
    start_ = new wxButton(this, wxID_ANY, _("Start Encoding"), wxDefaultPosition, wxSize(350, 50));
    start_->SetName("startEncoding");
    // What the last batch did, under the list.
    summary_ = new wxStaticText(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                                wxST_NO_AUTORESIZE | wxST_ELLIPSIZE_MIDDLE);
    summary_->SetName("batchSummary");
    auto* versionRow = new wxBoxSizer(wxHORIZONTAL);
    versionRow->Add(versionLabel, 0, wxALIGN_CENTER_VERTICAL);
    versionRow->Add(version_, 0, wxALIGN_CENTER_VERTICAL);
    versionRow->AddStretchSpacer();
    versionRow->Add(qualityLabel, 0, wxALIGN_CENTER_VERTICAL);
    versionRow->Add(quality_, 0, wxALIGN_CENTER_VERTICAL);
    return versionRow;
}

wxBoxSizer* FilesPanel::makePresetRow()
{
    // Presets: named sets of every option page's values with the version and quality.
    auto* presetLabel = new wxStaticText(this, wxID_ANY, _("Preset") + " ");
    preset_ = new wxChoice(this, wxID_ANY);
    preset_->SetName("preset");
    savePreset_ = new wxButton(this, wxID_ANY, _("Save as preset..."));
    savePreset_->SetName("savePreset");
    // Renaming and deleting, less often needed, wait behind a small button.
    presetMenu_ = new wxButton(this, wxID_ANY, wxString::FromUTF8("\u2026"), wxDefaultPosition, wxDefaultSize,
                               wxBU_EXACTFIT);
    presetMenu_->SetName("presetMenu");
    presetMenu_->SetToolTip(_("Rename or delete the preset"));
    auto* presetRow = new wxBoxSizer(wxHORIZONTAL);
    presetRow->Add(presetLabel, 0, wxALIGN_CENTER_VERTICAL);
    presetRow->Add(preset_, 1, wxALIGN_CENTER_VERTICAL | wxRIGHT, 5);
    presetRow->Add(savePreset_, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 2);
    presetRow->Add(presetMenu_, 0, wxEXPAND);
    // The preset chosen in the last run, when it is still there.
    fillPresets(WindowState::load().preset);
    return presetRow;
}

void FilesPanel::layOut(wxBoxSizer* versionRow, wxBoxSizer* presetRow)
{
    // Under the list: the controls of the next batch, or while a batch runs
    // its progress in their place.
    // Rows as wide as the list each: the summary, the version on the left and
    // the quality on the right, the presets, then Start.
    controls_ = new wxBoxSizer(wxVERTICAL);
    controls_->Add(summary_, 0, wxEXPAND);
    controls_->Add(versionRow, 0, wxEXPAND);
    controls_->Add(presetRow, 0, wxEXPAND | wxTOP, 4);
    controls_->Add(start_, 0, wxALIGN_CENTER_HORIZONTAL | wxTOP, buttonSizer_->GetEmptyCellSize().GetHeight());
    // bottom_ holds controls_ for good and progress_ during a batch. The controls are hidden and
    // shown as one nested sizer, so they need not be taken out and built again.
    bottom_ = new wxBoxSizer(wxVERTICAL);
    bottom_->Add(controls_, 1, wxEXPAND);

    // The list with the batch's controls (or its progress) under it, the
    // buttons on the right, the list's top level with the first button's. The
    // area under the list is as high as what it shows, no higher; a larger
    // window gives its room to the list.
    const wxSize margin = buttonSizer_->GetEmptyCellSize();
    auto* left = new wxBoxSizer(wxVERTICAL);
    left->Add(list_, 1, wxEXPAND | wxTOP, margin.GetHeight());
    left->Add(bottom_, 0, wxEXPAND);
    auto* sizer = new wxBoxSizer(wxHORIZONTAL);
    sizer->Add(left, 1, wxEXPAND | wxLEFT | wxTOP | wxBOTTOM, margin.GetWidth());
    sizer->Add(buttons_, 0, wxEXPAND | wxALL, margin.GetWidth());
    SetSizer(sizer);
}

// A wxStaticText beside a control is not reliably read as its name, and "Set" or "Delete" alone
// says little without the heading above, so these controls get a full name.
void FilesPanel::nameForScreenReaders()
{
    // The controls without a label of their own get one.
    Accessible::setName(list_, _("Media sources to encode"));
    Accessible::setName(version_, _("DPG Version"));
    Accessible::setName(quality_, _("Quality"));
    Accessible::setName(preset_, _("Preset"));
    Accessible::setName(presetMenu_, _("Rename or delete the preset"));
    Accessible::setName(setSettings_, _("Set individual settings"));
    Accessible::setName(deleteSettings_, _("Delete individual settings"));
}

void FilesPanel::bindCommands()
{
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
    // restoreMenu() has two overloads, and the cast picks the one that takes an event.
    cancel_->Bind(wxEVT_BUTTON, static_cast<void (FilesPanel::*)(wxCommandEvent&)>(&FilesPanel::restoreMenu), this);
    version_->Bind(wxEVT_CHOICE, &FilesPanel::changeDPGLevel, this);
    quality_->Bind(wxEVT_CHOICE, &FilesPanel::changeQuality, this);
    start_->Bind(wxEVT_BUTTON, &FilesPanel::startEncoding, this);
    preset_->Bind(wxEVT_CHOICE, [this](wxCommandEvent&) { choosePreset(); });
    savePreset_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { saveAsPreset(); });
    // The menu is built at each click, so its entries are enabled for the preset chosen at that
    // moment. PopupMenu() returns once the menu is closed, so the menu can live on the stack. The
    // chosen command travels up from the button to this panel, where the two handlers below are
    // bound.
    presetMenu_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
        wxMenu menu;
        menu.Append(ID_RENAME_PRESET, _("Rename preset..."));
        menu.Append(ID_DELETE_PRESET, _("Delete preset"));
        menu.Enable(ID_RENAME_PRESET, ownPresetChosen());
        menu.Enable(ID_DELETE_PRESET, ownPresetChosen());
        presetMenu_->PopupMenu(&menu, 0, presetMenu_->GetSize().GetHeight());
    });
    Bind(wxEVT_MENU, [this](wxCommandEvent&) { renamePreset(); }, ID_RENAME_PRESET);
    Bind(wxEVT_MENU, [this](wxCommandEvent&) { deletePreset(); }, ID_DELETE_PRESET);
}

void FilesPanel::bindKeysAndMenus()
{
    // Keyboard and menu: Enter (or a double click) plays an entry, Delete
    // removes the selection, Ctrl+O adds files, the context menu offers the
    // commands on entries.
    list_->Bind(wxEVT_DATAVIEW_ITEM_ACTIVATED, [this](wxDataViewEvent&) {
        // click() would run the handler of a disabled button too, so the test is needed here:
        // Enter or a double click during a batch must not start a player.
        if (playMedia_->IsEnabled())
            click(playMedia_);
    });
    list_->Bind(wxEVT_DATAVIEW_SELECTION_CHANGED, [this](wxDataViewEvent& event) {
        event.Skip();
        updateCommands();
    });
    list_->Bind(wxEVT_KEY_DOWN, &FilesPanel::onListKey, this);
    list_->Bind(wxEVT_DATAVIEW_ITEM_CONTEXT_MENU, [this](wxDataViewEvent& event) { onContextMenu(event); });
    // The menu key and Shift+F10 open the same menu, under the current row.
    list_->Bind(wxEVT_CONTEXT_MENU, [this](wxContextMenuEvent& event) {
        // The toolkit gives the default position when the menu was asked for from the keyboard. A
        // mouse click carries real coordinates and is left to onContextMenu(); handling it here as
        // well would open two menus.
        if (event.GetPosition() != wxDefaultPosition) {
            event.Skip();  // a click: the row's own event follows
            return;
        }
        wxPoint where = wxDefaultPosition;
        const wxDataViewItem current = list_->GetCurrentItem();
        if (current.IsOk()) {
            if (!list_->IsSelected(current)) {
                list_->UnselectAll();
                list_->Select(current);
                updateCommands();
            }
            // The rectangle is relative to the list's inner window, while the menu is opened on
            // this panel, so the point goes through screen coordinates. A current row that is
            // scrolled out of view has an empty rectangle, and the menu then opens at the default
            // place.
            const wxRect rect = list_->GetItemRect(current);
            if (!rect.IsEmpty())
                where = ScreenToClient(list_->GetMainWindow()->ClientToScreen(rect.GetBottomLeft()));
        }
        showRowMenu(where);
    });
    wxAcceleratorEntry keys[] = {{wxACCEL_CTRL, 'O', ID_ADD_FILES}};
    SetAcceleratorTable(wxAcceleratorTable(1, keys));
    // The menu commands go through the buttons, so each action has one handler however it was
    // started. The menu entries copy the enabled state of the buttons in showRowMenu(). Ctrl+O
    // works while the adding buttons are hidden, since click() does not need a visible button.
    Bind(wxEVT_MENU, [this](wxCommandEvent&) { click(addFile_); }, ID_ADD_FILES);
    Bind(wxEVT_MENU, [this](wxCommandEvent&) { click(playMedia_); }, ID_PLAY);
    Bind(wxEVT_MENU, [this](wxCommandEvent&) { click(mediaInfo_); }, ID_INFO);
    Bind(wxEVT_MENU, [this](wxCommandEvent&) { click(preview_); }, ID_PREVIEW);
    Bind(wxEVT_MENU, [this](wxCommandEvent&) { click(setSettings_); }, ID_SET_SETTINGS);
    Bind(wxEVT_MENU, [this](wxCommandEvent&) { click(deleteSettings_); }, ID_DELETE_SETTINGS);
    Bind(wxEVT_MENU, [this](wxCommandEvent&) { click(deleteMedia_); }, ID_DELETE_MEDIA);
    Bind(wxEVT_MENU, [this](wxCommandEvent&) { openOutputFolder(); }, ID_OPEN_FOLDER);
    Bind(wxEVT_MENU, [this](wxCommandEvent&) { playOutput(); }, ID_PLAY_OUTPUT);
    Bind(wxEVT_MENU, [this](wxCommandEvent&) { encodeAgain(); }, ID_ENCODE_AGAIN);
    Bind(wxEVT_MENU, [this](wxCommandEvent&) { moveSelected(-1); }, ID_MOVE_UP);
    Bind(wxEVT_MENU, [this](wxCommandEvent&) { moveSelected(+1); }, ID_MOVE_DOWN);
    // The bit rates may have changed on the option pages meanwhile.
    Bind(wxEVT_SHOW, [this](wxShowEvent& event) {
        event.Skip();
        if (event.IsShown())
            refreshSizes();
    });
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

// The file itself decides, not its extension, and it is read again at each call, so an entry
// replaced on disk is judged by its present content. A disc locator is not a path and is turned
// away first.
bool FilesPanel::isDpgEntry(const Source& source) const
{
    if (source.isDisc())
        return false;
    try {
        return DpgHeader::getVersionFromFile(source.text()).has_value();
    } catch (const std::exception&) {
        return false;  // an entry that can no longer be read is no DPG entry; encoding reports it
    }
}

// Gives the text of the state column. A DPG file shows its version, so version 3 gives "DPG3",
// passed through the catalogue; other sources show whether a settings file of their own exists on
// disk. Nothing is cached, which is why refreshStates() can simply ask again.
std::string FilesPanel::stateText(const Source& source) const
{
    if (!source.isDisc()) {
        std::optional<int> version;
        try {
            version = DpgHeader::getVersionFromFile(source.text());
        } catch (const std::exception&) {
            // An entry that can no longer be read is no DPG entry; encoding reports it.
        }
        if (version)
            return wxGetTranslation(wxString::Format("DPG%i", *version)).utf8_string();
    }
    const bool own = pathExists(ConfigurationManager::getMediaConfiguration(source));
    return own ? _("YES").utf8_string() : _("NO").utf8_string();
}

// Callers check for duplicates with find() before they call this; it adds a row without looking.
// It is used for files and discs alike.
void FilesPanel::appendEntry(const Source& source)
{
    // The state is worked out from the normalised source, the form in which the list keeps it, so
    // that the settings file is looked up under the same path here and later in refreshStates().
    list_->append(source, Dialogs::fromUtf8(stateText(FilesList::normalised(source))));
    // A video file's length gives its expected size; a disc or a DPG file has none.
    const int added = list_->count() - 1;
    if (!source.isDisc() && !isDpgEntry(list_->source(added)))
        probe_.request(list_->id(added), list_->source(added).text());
    // Added while a batch runs: it joins the end of the batch.
    if (batchRunning()) {
        // The status has to be set before syncQueue(), which collects just the waiting rows; the
        // other way round the new row would be left out of the batch.
        list_->setStatus(list_->count() - 1, RowStatus::of(RowStatus::Kind::Waiting));
        syncQueue();
    }
    updateCommands();
}

// Hands the queue a complete new list of what is still to be encoded, in row order, in place of
// the old one. With rows Done, Encoding, Waiting, Waiting it passes the last two. It must follow
// each change to rows or to their waiting status during a batch; without a batch it does nothing.
void FilesPanel::syncQueue()
{
    if (!queue_)
        return;
    std::vector<BatchQueue::Item> waiting;
    for (int row = 0; row < list_->count(); ++row)
        if (list_->status(row).kind == RowStatus::Kind::Waiting)
            waiting.push_back({list_->id(row), list_->source(row)});
    queue_->setWaiting(std::move(waiting));
}

// Tells whether a row may be removed or swapped. A row outside the list counts as free, so callers
// have to check the range themselves or, like moveSelected(), leave that to the list. Status alone
// would not do: a source can be taken from the queue while its row still says Waiting.
bool FilesPanel::rowIsFree(int row) const
{
    if (!queue_ || row < 0 || row >= list_->count())
        return true;
    // The source being encoded (or just taken for it) stays where it is.
    return !queue_->taken(list_->id(row)) || finished(list_->status(row));
}

void FilesPanel::refreshSize(int row)
{
    const RowStatus& status = list_->status(row);
    std::error_code ec;
    if (status.kind == RowStatus::Kind::Done) {
        // The overload with an error code does not throw, so an output that was deleted or moved
        // since leaves the cell blank instead of stopping the refresh of the other rows.
        const std::uintmax_t bytes = fs::file_size(status.output, ec);
        list_->setSize(row, ec ? wxString() : FilesList::humanSize(bytes));
        return;
    }
    const auto length = lengths_.find(list_->id(row));
    const std::optional<std::pair<int, int>> rates = global_.pages.bitRates();
    // There is no length while the probe has not answered, and none is requested for a disc or a
    // DPG file. There may also be no usable bit rates. An empty cell then replaces an estimate
    // that no longer holds.
    if (length == lengths_.end() || !rates) {
        list_->setSize(row, wxEmptyString);
        return;
    }
    // Both streams at their bit rates for the whole length; the header, the
    // thumbnail and the GOP table add little.
    const double bytes = (rates->first + rates->second) * 1000.0 / 8.0 * length->second;
    list_->setSize(row, wxString::Format(_("about %s"), FilesList::humanSize(static_cast<std::uintmax_t>(bytes))));
}

void FilesPanel::refreshSizes()
{
    for (int row = 0; row < list_->count(); ++row)
        refreshSize(row);
}

// Reads the state of each source from disk again. All rows are visited, not just the changed one,
// because several entries can share one settings file and a batch can change what a file is.
void FilesPanel::refreshStates()
{
    for (int row = 0; row < list_->count(); ++row)
        list_->setState(row, Dialogs::fromUtf8(stateText(list_->source(row))));
    updateCommands();
}

// Each path is taken by itself: a bad one does not keep the others out. Given a new video, the
// same video again and a folder, it adds one row, passes over the second silently and throws at
// the end with the folder's path. Callers must expect that RuvixError after rows have been added.
void FilesPanel::addPaths(const std::vector<std::string>& paths, Origin origin)
{
    std::vector<std::string> refused;
    for (const std::string& given : paths) {
        const Source source = FilesList::normalised(Source::file(given));
        const std::string& path = source.text();
        if (!pathExists(path))
            continue;  // a name that is gone is skipped without a message
        // The folder is remembered before the tests for duplicates and readability, so the chooser
        // opens there again even if nothing from it was added. Drops and the command line leave it
        // alone.
        if (origin == Origin::Chooser)
            lastFilePath_ = fs::path(path).parent_path().string();
        if (list_->find(source))
            continue;
        // Folders, devices, pipes and files that cannot be read are no media sources.
        if (!FileChecks::isReadableRegularFile(path)) {
            refused.push_back(path);
            continue;
        }
        appendEntry(source);
    }
    // This is stored before the refused paths are reported, since the throw below ends the method.
    if (origin == Origin::Chooser)
        WindowState::setLastFolder(lastFilePath_);
    if (!refused.empty()) {
        std::string message = tr("These paths are not readable files and were not added:");
        for (const std::string& path : refused)
            message += "\n" + path;
        throw RuvixError(message);
    }
}

// The error for refused paths is passed on to the caller; unlike dropFiles(), which the drop
// target calls inside a guard, nothing here catches it.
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

// Call this after a change of the selection, the rows, their status or the batch. The context menu
// copies the enabled state of these buttons, so a missed call shows in both places.
void FilesPanel::updateCommands()
{
    const std::vector<int> selected = list_->selectedRows();
    const bool one = selected.size() == 1;
    // While a batch runs, the commands that load settings or run the tools on
    // a source wait for its end: the batch reads the same settings.
    const bool idle = !batchRunning();
    // One free row in the selection is enough, because deleteMedia() leaves out the rows that are
    // not free.
    deleteMedia_->Enable(std::any_of(selected.begin(), selected.end(), [this](int row) { return rowIsFree(row); }));
    // Only a selection that holds a source with settings of its own has any to delete.
    deleteSettings_->Enable(std::any_of(selected.begin(), selected.end(), [this](int row) {
        const Source& source = list_->source(row);
        return ConfigurationManager::hasMediaConfiguration(source) && !isDpgEntry(source);
    }));
    mediaInfo_->Enable(one && idle);
    playMedia_->Enable(one && idle);
    preview_->Enable(one && idle);
    // A DPG entry is converted back to AVI: it takes no individual settings.
    setSettings_->Enable(one && idle && !isDpgEntry(list_->source(selected.front())));
    start_->Enable(list_->count() > 0 && idle);
}

// Returns a copy of the source, so the caller can keep it while a dialog is open whatever happens
// to the row. On no selection or several it has already told the user, and the caller just
// returns.
std::optional<Source> FilesPanel::oneSelected()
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

// Exchanges the two sets of four buttons in the same grid cells. Calling it again with the same
// value does no harm: detaching a button that is not in the sizer has no effect, and one already
// in it is not added twice.
void FilesPanel::showMainButtons(bool show)
{
    wxButton* mainSet[] = {addMedia_, deleteMedia_, mediaInfo_, playMedia_};
    wxButton* addSet[] = {addFile_, addDvd_, addVcd_, cancel_};
    // These are the rows in which makeButtons() places the main set, in the order of mainSet. They
    // must be changed together, or the buttons jump when the main set returns.
    const int rows[] = {1, 2, 3, 5};
    wxButton* const* leaving = show ? addSet : mainSet;
    wxButton* const* coming = show ? mainSet : addSet;
    // All leaving buttons are detached before the others are added, since each cell must be empty
    // before it can take a new item.
    for (int i = 0; i < 4; ++i) {
        buttonSizer_->Detach(leaving[i]);
        leaving[i]->Hide();
    }
    for (int i = 0; i < 4; ++i) {
        if (!buttonSizer_->GetItem(coming[i]))
            buttonSizer_->Add(coming[i], wxGBPosition(rows[i], 1), wxDefaultSpan, wxEXPAND);
        coming[i]->Show();
    }
    // These controls keep their cells while hidden, because nothing takes their place.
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

// Does nothing when the main buttons are already there, so it can be called twice in a row and
// does not move the focus when Ctrl+O opened the chooser directly.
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
        // The main buttons come back before the paths are added, so a message about refused paths
        // does not appear over a half finished choice.
        restoreMenu();
        addPaths(chosen, Origin::Chooser);
    });
    // Has an effect when the chooser failed before the call inside the guard was reached;
    // otherwise the buttons are already back.
    restoreMenu();
}

void FilesPanel::addDvd(wxCommandEvent&)
{
    Dialogs::guard(this, [this] {
        std::optional<Source> source = FilesPanelLinks::askDvdSource(this, dvdDevice_);
        restoreMenu();
        if (!source)
            return;
        // The settings take over the device only once a source was chosen; after a cancelled
        // dialog this line is not reached.
        global_.value().dpg_dvddevice = dvdDevice_;
        if (!list_->find(*source))
            appendEntry(*source);
    });
    restoreMenu();
}

void FilesPanel::addVcd(wxCommandEvent&)
{
    Dialogs::guard(this, [this] {
        std::optional<Source> source = FilesPanelLinks::askVcdSource(this, vcdDevice_);
        restoreMenu();
        if (!source)
            return;
        global_.value().dpg_vcddevice = vcdDevice_;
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
    // A selection may hold the source being encoded beside others. The others are removed and that
    // one stays; the message appears when nothing is left to remove.
    std::vector<int> removable;
    std::copy_if(rows.begin(), rows.end(), std::back_inserter(removable), [this](int row) { return rowIsFree(row); });
    if (removable.empty()) {
        Dialogs::error(this, _("The source being encoded cannot be removed from the list; Abort stops it."));
        return;
    }
    list_->remove(removable);
    // Without this the batch would still go on to encode the removed rows that were waiting.
    syncQueue();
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
    std::optional<Source> source = oneSelected();
    if (!source)
        return;
    Dialogs::guard(this, [&] { FilesPanelLinks::show_information(*source, this); }, Dialogs::Show::Failure);
}

void FilesPanel::playMedia(wxCommandEvent&)
{
    wxBusyCursor busy;
    std::optional<Source> source = oneSelected();
    if (!source)
        return;
    Dialogs::guard(this, [&] { FilesPanelLinks::play_files(*source, this); }, Dialogs::Show::Failure);
}

void FilesPanel::showMediaSettings(wxCommandEvent&)
{
    std::optional<Source> source = oneSelected();
    if (!source)
        return;
    Dialogs::guard(this, [&] {
        if (!source->isDisc() && DpgHeader::getVersionFromFile(source->text()))
            return;  // a DPG file is converted back, it takes no settings
        FilesPanelLinks::show_settings(*source, global_.shown(), this);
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
            const Source source = list_->source(row);
            if (!isDpgEntry(source))
                ConfigurationManager::deleteConfiguration(source);
        }
    });
    Dialogs::guard(this, [this] { refreshStates(); });
}

// A key handled here is not skipped and so does not reach the list's own handling. The modifiers
// must match exactly: Shift+Delete or Ctrl+Alt+Up go on to the list as usual.
void FilesPanel::onListKey(wxKeyEvent& event)
{
    if ((event.GetKeyCode() == WXK_DELETE || event.GetKeyCode() == WXK_NUMPAD_DELETE) &&
        event.GetModifiers() == wxMOD_NONE) {
        click(deleteMedia_);
        return;
    }
    // Alt+Up and Alt+Down move the selected row in the queue.
    if ((event.GetKeyCode() == WXK_UP || event.GetKeyCode() == WXK_DOWN) && event.GetModifiers() == wxMOD_ALT) {
        moveSelected(event.GetKeyCode() == WXK_UP ? -1 : +1);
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
        // showRowMenu() reads the enabled state of the buttons, so they must be brought up to date
        // with the new selection before the menu is built.
        updateCommands();
    }
    showRowMenu(wxDefaultPosition);
}

void FilesPanel::showRowMenu(const wxPoint& where)
{
    const std::vector<int> rows = list_->selectedRows();
    wxMenu menu;
    menu.Append(ID_PLAY, _("Play Media"));
    menu.Append(ID_INFO, _("Media Info"));
    menu.Append(ID_PREVIEW, _("DPG Preview"));
    menu.AppendSeparator();
    menu.Append(ID_SET_SETTINGS, _("Set individual settings"));
    menu.Append(ID_DELETE_SETTINGS, _("Delete individual settings"));
    menu.AppendSeparator();
    menu.Append(ID_DELETE_MEDIA, _("Delete Media") + "\tDel");
    menu.Append(ID_ADD_FILES, _("Add File"));
    menu.Enable(ID_PLAY, playMedia_->IsEnabled());
    menu.Enable(ID_INFO, mediaInfo_->IsEnabled());
    menu.Enable(ID_PREVIEW, preview_->IsEnabled());
    menu.Enable(ID_SET_SETTINGS, setSettings_->IsEnabled());
    menu.Enable(ID_DELETE_SETTINGS, deleteSettings_->IsEnabled());
    menu.Enable(ID_DELETE_MEDIA, deleteMedia_->IsEnabled());
    menu.AppendSeparator();
    menu.Append(ID_MOVE_UP, _("Move up") + "\tAlt+Up");
    menu.Append(ID_MOVE_DOWN, _("Move down") + "\tAlt+Down");
    const bool oneRow = rows.size() == 1;
    // Both rows of the swap must be free, or the source being encoded would be pushed out of its
    // place by its neighbour. The tests run from left to right, so front() is not called on an
    // empty selection.
    menu.Enable(ID_MOVE_UP, oneRow && rows.front() > 0 && rowIsFree(rows.front()) && rowIsFree(rows.front() - 1));
    menu.Enable(ID_MOVE_DOWN, oneRow && rows.front() + 1 < list_->count() && rowIsFree(rows.front()) &&
                                  rowIsFree(rows.front() + 1));
    // A source done in a batch: its DPG file and its folder; a source that
    // failed or was aborted: encoding it again.
    if (oneRow && list_->status(rows.front()).kind == RowStatus::Kind::Done) {
        menu.AppendSeparator();
        menu.Append(ID_PLAY_OUTPUT, _("Play DPG"));
        menu.Append(ID_OPEN_FOLDER, _("Open output folder"));
    }
    // all_of is true for an empty range, so the test for an empty selection is needed to keep the
    // entry out of a menu without rows. One selected row of another status is enough to leave it
    // out.
    const bool again = !rows.empty() && std::all_of(rows.begin(), rows.end(), [this](int row) {
        const RowStatus::Kind kind = list_->status(row).kind;
        return kind == RowStatus::Kind::Failed || kind == RowStatus::Kind::Aborted;
    });
    if (again) {
        menu.AppendSeparator();
        menu.Append(ID_ENCODE_AGAIN, _("Encode again"));
    }
    PopupMenu(&menu, where);
}

// playing_ turns away a second request while the first call has not returned. The guard keeps an
// error inside, so the flag is cleared below after a failed playback too.
void FilesPanel::playOutput()
{
    const std::vector<int> rows = list_->selectedRows();
    if (rows.size() != 1 || list_->status(rows.front()).kind != RowStatus::Kind::Done || playing_)
        return;
    // A copy, so that the path does not depend on the row while the player is being run.
    const std::string output = list_->status(rows.front()).output;
    playing_ = true;
    Dialogs::guard(
        this,
        [&] {
            if (!FileChecks::isReadableRegularFile(output))
                throw RuvixError(format1(tr("The file \"%s\" is gone or cannot be read."), output));
            FilesPanelLinks::playOutput(output);
        },
        Dialogs::Show::Failure);
    playing_ = false;
}

// With no batch running, the selected rows that failed or were aborted become a batch of their own
// and the other rows stay as they are. During a batch they are put back among the waiting rows.
void FilesPanel::encodeAgain()
{
    std::vector<int> rows;
    for (int row : list_->selectedRows()) {
        const RowStatus::Kind kind = list_->status(row).kind;
        if (kind == RowStatus::Kind::Failed || kind == RowStatus::Kind::Aborted)
            rows.push_back(row);
    }
    if (rows.empty())
        return;
    if (!batchRunning()) {
        runBatch(rows);
        return;
    }
    // They join the end of the running batch.
    for (int row : rows) {
        // The queue still counts the source as taken from its first try. Without the release, a
        // row set back to Waiting would be neither finished nor free in rowIsFree(), and could not
        // be moved or removed.
        queue_->release(list_->id(row));
        list_->setStatus(row, RowStatus::of(RowStatus::Kind::Waiting));
    }
    syncQueue();
    updateCommands();
}

void FilesPanel::moveSelected(int step)
{
    const std::vector<int> rows = list_->selectedRows();
    if (rows.size() != 1)
        return;
    const int row = rows.front();
    // move() comes last because it changes the list, and it returns false at either end. From row
    // 0 with step -1, rowIsFree(-1) is true and it is move() that refuses.
    if (!rowIsFree(row) || !rowIsFree(row + step) || !list_->move(row, step))
        return;
    // The selection follows the source to its new row, so Alt+Up or Alt+Down can be pressed
    // repeatedly.
    list_->selectRows({row + step});
    list_->EnsureVisible(list_->RowToItem(row + step));
    syncQueue();
    updateCommands();
}

// False means the user chose to let the batch go on, and the window must stay. True without a
// batch means it may close at once. True with a batch means the abort was confirmed: runBatch()
// has yet to return, and closes the window itself when it sees closeAfterBatch_.
bool FilesPanel::abortToClose()
{
    if (!progress_)
        return true;
    if (!progress_->askAbort())
        return false;
    closeAfterBatch_ = true;
    return true;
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
    // The option pages adapt their values to the version. This runs on a choice by the user; a
    // selection set by the program sends no such event.
    Dialogs::guard(this, [&] { global_.pages.followDPGLevel(versionValues_[sel]); });
}

void FilesPanel::changeQuality(wxCommandEvent&)
{
    const int sel = quality_->GetSelection();
    if (sel == wxNOT_FOUND || sel >= static_cast<int>(qualityValues_.size()))
        return;
    Dialogs::guard(this, [&] { global_.pages.followQuality(qualityValues_[sel], this); });
}

// Copies the version, the quality and the disc devices into the settings. With check, an empty
// choice throws; without it, the setting keeps its old value. Both checks come before the first
// assignment, so a throw leaves the settings untouched.
void FilesPanel::choicesToSettings(Settings& settings, bool check) const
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
        settings.dpg_version = versionValues_[static_cast<std::size_t>(version)];
    if (haveQuality)
        settings.dpg_quality = Choice<Quality>(qualityValues_[static_cast<std::size_t>(quality)]);
    settings.dpg_dvddevice = dvdDevice_;
    settings.dpg_vcddevice = vcdDevice_;
}

void FilesPanel::previewMedia(wxCommandEvent&)
{
    wxBusyCursor busy;
    std::optional<Source> source = oneSelected();
    if (!source)
        return;
    Dialogs::guard(
        this,
        [&] {
            // The preview runs with what the window shows, saved first: a
            // save that fails stops it. The source's own settings go over them.
            global_.save(nullptr);
            FilesPanelLinks::preview_files(*source, ConfigurationManager::settingsFor(*source, global_.value()), this);
        },
        Dialogs::Show::Failure);
}

// Each row takes part whatever its status, so sources already done are encoded again.
// encodeAgain() is the way to run just some of them.
void FilesPanel::startEncoding(wxCommandEvent&)
{
    std::vector<int> rows(static_cast<std::size_t>(list_->count()));
    for (int row = 0; row < list_->count(); ++row)
        rows[static_cast<std::size_t>(row)] = row;
    runBatch(rows);
}

// Runs a batch over the given rows and returns when it has ended. Events are handled meanwhile, so
// the user can add, move and remove rows, and row numbers taken before encodeQueue() must not be
// used after it.
void FilesPanel::runBatch(const std::vector<int>& rows)
{
    if (batchRunning())
        return;
    BatchOutcome outcome;
    // Cleared before the batch, or a close confirmed in an earlier one would shut the window at
    // the end of this one.
    closeAfterBatch_ = false;
    const bool ran = Dialogs::guard(
        this,
        [&] {
            // A source deleted since it was listed fails alone in the batch.
            std::vector<Source> files;
            for (int row : rows)
                files.push_back(list_->source(row));
            if (files.empty())
                throw RuvixError(tr("There are no media sources to process."));
            // The batch reads the saved settings: a save that fails stops it.
            // Each source's own settings are loaded as it is encoded, over
            // these (what the window shows now).
            global_.save(&files);
            // A copy, so that changes on the option pages during the batch do not alter the values
            // handed to the encoder.
            const Settings global = global_.value();

            // The list is the queue: its rows wait in list order, and rows
            // added, removed or moved meanwhile change what follows.
            struct Ending {
                FilesPanel* page;
                ~Ending() { page->endBatch(); }
            } ending{this};
            queue_ = std::make_unique<BatchQueue>();
            progress_ = new CustomProgressDialog(this, static_cast<int>(files.size()), Encoder::total_progress(global));
            summary_->SetLabel(wxEmptyString);
            // Rows are marked first and the queue filled from the marks afterwards. Rows that are
            // not part of this batch keep their status and so stay out of the queue.
            for (int row : rows)
                list_->setStatus(row, RowStatus::of(RowStatus::Kind::Waiting));
            syncQueue();
            bottom_->Show(controls_, false);
            bottom_->Add(progress_, 1, wxEXPAND | wxTOP, 4);
            Layout();
            updateCommands();
            outcome = GuiEncode::encodeQueue(*queue_, global, *progress_, [this](std::uint64_t id, const RowStatus& status) {
                // The row is looked up at each report, because it may have moved since the last
                // one; a report for a row that is gone is dropped. The status is set before the
                // size is refreshed, since refreshSize() takes the output's path from it.
                if (const std::optional<int> row = list_->rowOf(id)) {
                    list_->setStatus(*row, status);
                    if (status.kind == RowStatus::Kind::Done)
                        refreshSize(*row);
                }
            });
        },
        Dialogs::Show::Failure, "ENCODING ERROR");
    // This comes before the test of ran, so a confirmed close is carried out even if the batch
    // ended in an error. No summary is shown in a window about to go.
    if (closeAfterBatch_) {
        // The user closed the window and confirmed the abort: it closes now.
        if (wxWindow* top = wxGetTopLevelParent(this))
            top->CallAfter([top] { top->Close(); });
        return;
    }
    // After an error the outcome was not filled in, and the guard has already dealt with the
    // failure.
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

// Called by the guard object in runBatch(), also when setting up failed halfway, so progress_ may
// still be null here. It leaves the page without queue or progress, which the next batch expects.
void FilesPanel::endBatch()
{
    // Rows the batch never reached were not encoded: nothing to show for them.
    for (int row = 0; row < list_->count(); ++row)
        if (list_->status(row).kind == RowStatus::Kind::Waiting)
            list_->setStatus(row, {});
    // The queue goes before updateCommands() runs, so the buttons are set for an idle page and
    // rowIsFree() frees each row again.
    queue_.reset();
    if (progress_) {
        // This has to be asked while the progress still exists. Focus elsewhere, for instance in
        // the list, is left where it is.
        const bool focusInside = progress_->IsDescendant(wxWindow::FindFocus());
        // The sizer must let go of the progress first, or the next layout would still count it.
        bottom_->Detach(progress_);
        progress_->Destroy();
        progress_ = nullptr;
        bottom_->Show(controls_, true);
        Layout();
        if (focusInside)
            start_->SetFocus();
    }
    updateCommands();
}

// ---- Presets ----

void FilesPanel::fillPresets(const std::string& selected)
{
    // The choice and both vectors are filled in step and share one index, so they are cleared
    // together. With no preset of the given name, or an empty one, nothing is selected.
    preset_->Clear();
    presetNames_.clear();
    presetKeys_.clear();
    for (const Presets::Entry& entry : Presets::list()) {
        preset_->Append(Dialogs::fromUtf8(entry.name));
        presetNames_.push_back(entry.name);
        presetKeys_.push_back(Presets::storedName(entry.name));
        // Both sides are compared as stored names, so the caller may pass a name that differs from
        // the displayed one as long as both are stored alike.
        if (!selected.empty() && presetKeys_.back() == Presets::storedName(selected))
            preset_->SetSelection(preset_->GetCount() - 1);
    }
}

std::string FilesPanel::chosenPreset() const
{
    const int sel = preset_->GetSelection();
    if (sel == wxNOT_FOUND || sel >= static_cast<int>(presetNames_.size()))
        return {};
    return presetNames_[static_cast<std::size_t>(sel)];
}

// Gives the stored name, where chosenPreset() gives the displayed one; the displayed name is what
// the calls to Presets take. Both return an empty string when nothing is selected.
std::string FilesPanel::presetToRemember() const
{
    const int sel = preset_->GetSelection();
    if (sel == wxNOT_FOUND || sel >= static_cast<int>(presetKeys_.size()))
        return {};
    return presetKeys_[static_cast<std::size_t>(sel)];
}

bool FilesPanel::ownPresetChosen() const
{
    const std::string name = chosenPreset();
    return !name.empty() && !Presets::isBuiltIn(name);
}

void FilesPanel::choosePreset()
{
    const std::string name = chosenPreset();
    if (name.empty())
        return;
    Dialogs::guard(this, [&] {
        // The preset goes over what the window shows; the values it does not
        // hold stay as the user set them.
        global_.fromWindow(nullptr, false);
        choicesToSettings(global_.value(), false);
        global_.value() = Presets::apply(global_.value(), name);
        showSettings();
    });
}

void FilesPanel::showSettings()
{
    const Settings& settings = global_.value();
    // Setting a selection from the program sends no choice event, so changeDPGLevel() and
    // changeQuality() do not run and cannot replace the preset's values with their own. A version
    // outside the range leaves the choice as it was.
    if (settings.dpg_version >= 0 && settings.dpg_version <= 4)
        version_->SetSelection(settings.dpg_version);
    for (std::size_t i = 0; i < qualityValues_.size(); ++i)
        if (qualityValues_[i] == settings.dpg_quality.text())
            quality_->SetSelection(static_cast<int>(i));
    // The callback may not be set. It runs before the sizes are refreshed, because refreshSize()
    // takes the bit rates from the pages.
    if (global_.showOnPages)
        global_.showOnPages();
    refreshSizes();  // at the preset's bit rates
}

void FilesPanel::saveAsPreset()
{
    Dialogs::guard(this, [&] {
        const std::optional<wxString> name =
            Dialogs::askText(this, _("Name of the new preset:"), _("Save as preset"), Dialogs::fromUtf8(chosenPreset()));
        if (!name)
            return;
        // Blanks around the name are dropped before it is compared, so " film " asks about
        // replacing an existing "film" instead of making a second one.
        const std::string chosen = name->Strip(wxString::both).utf8_string();
        // A preset of that name is replaced only when the user says so.
        const auto entries = Presets::list();
        // Built-in presets are left out of this test, so no question is asked for their names;
        // such a name goes on to Presets::save() like any other.
        const bool exists = std::any_of(entries.begin(), entries.end(),
                                        [&](const Presets::Entry& e) { return !e.builtIn && e.name == chosen; });
        if (exists && !Dialogs::askYesNo(this,
                                         wxString::Format(_("Replace the preset \"%s\"?"), Dialogs::fromUtf8(chosen)),
                                         _("QUESTION"), wxICON_QUESTION))
            return;
        // Everything is collected with the checks on, so a missing version or quality throws
        // before the preset is written.
        global_.fromWindow(nullptr, true);
        choicesToSettings(global_.value(), true);
        Presets::save(global_.value(), chosen);
        fillPresets(chosen);
    });
}

void FilesPanel::renamePreset()
{
    const std::string from = chosenPreset();
    if (from.empty() || Presets::isBuiltIn(from))
        return;
    Dialogs::guard(this, [&] {
        const std::optional<wxString> name = Dialogs::askText(
            this, wxString::Format(_("New name of the preset \"%s\":"), Dialogs::fromUtf8(from)), _("Rename preset"),
            Dialogs::fromUtf8(from));
        if (!name)
            return;
        // The trimmed name goes to Presets::rename() without a test here. If that throws, the list
        // is not filled again and still shows the old name.
        const std::string to = name->Strip(wxString::both).utf8_string();
        Presets::rename(from, to);
        fillPresets(to);
    });
}

void FilesPanel::deletePreset()
{
    const std::string name = chosenPreset();
    if (name.empty() || Presets::isBuiltIn(name))
        return;
    if (!Dialogs::askYesNo(this, wxString::Format(_("Delete the preset \"%s\"?"), Dialogs::fromUtf8(name)),
                           _("QUESTION"), wxICON_QUESTION))
        return;
    Dialogs::guard(this, [&] {
        Presets::remove(name);
        // Leaves no preset selected. The values on the pages stay as they are, since deleting a
        // preset does not touch the settings.
        fillPresets({});
    });
}
