#include "gui/MainFrame.h"

#include <wx/wupdlock.h>

#include "core/Paths.h"
#include "core/Text.h"
#include "core/Translate.h"
#include "gui/Accessible.h"
#include "gui/CustomProgressDialog.h"
#include "gui/Dialogs.h"
#include "gui/FilesPanel.h"
#include "gui/GlobalSettings.h"
#include "gui/GuiEncode.h"
#include "gui/KeyboardFocus.h"
#include "gui/WindowState.h"
#include "gui/options/AudioPanel.h"
#include "gui/options/OtherPanel.h"
#include "gui/options/SubtitlesPanel.h"
#include "gui/options/VideoPanel.h"

#include <wx/display.h>
#include <wx/iconbndl.h>
#include <wx/log.h>
#include <wx/sizer.h>
#include <wx/textentry.h>
#include <wx/toolbar.h>
#include <wx/toolbook.h>
#include <wx/utils.h>

#include <dlfcn.h>

#include <filesystem>

namespace fs = std::filesystem;

namespace {

// GTK tool bars hide the tools that do not fit behind an arrow and ask only
// for the arrow's width; the book's entries must all be seen, so the bar asks
// for its full width. (One GTK call, found in the toolkit wxGTK has loaded.)
void showAllTools(wxToolBarBase* bar)
{
    using SetShowArrow = void (*)(void*, int);
    using GetType = unsigned long (*)();
    using IsA = int (*)(void*, unsigned long);
    using GetChild = void* (*)(void*);
    static const auto setShowArrow = reinterpret_cast<SetShowArrow>(dlsym(RTLD_DEFAULT, "gtk_toolbar_set_show_arrow"));
    static const auto toolbarType = reinterpret_cast<GetType>(dlsym(RTLD_DEFAULT, "gtk_toolbar_get_type"));
    static const auto binType = reinterpret_cast<GetType>(dlsym(RTLD_DEFAULT, "gtk_bin_get_type"));
    static const auto isA = reinterpret_cast<IsA>(dlsym(RTLD_DEFAULT, "g_type_check_instance_is_a"));
    static const auto binChild = reinterpret_cast<GetChild>(dlsym(RTLD_DEFAULT, "gtk_bin_get_child"));
    if (!bar || !setShowArrow || !toolbarType || !binType || !isA || !binChild)
        return;
    // wxGTK may wrap the tool bar in a container of its own.
    void* widget = bar->GetHandle();
    while (widget && !isA(widget, toolbarType()) && isA(widget, binType()))
        widget = binChild(widget);
    if (!widget || !isA(widget, toolbarType()))
        return;
    setShowArrow(widget, 0);
    bar->InvalidateBestSize();
}

}  // namespace

wxString MainFrame::pageLabel(const char* english)
{
    return Dialogs::fromUtf8(Text::fillString(tr(english), 10));
}

wxVector<wxBitmapBundle> MainFrame::pageImages(const std::string& iconDir, std::initializer_list<const char*> names,
                                               int size)
{
    wxVector<wxBitmapBundle> images;
    for (const char* name : names) {
        wxBitmapBundle picture = loadIcon(iconDir, name, size);
        if (!picture.IsOk()) {
            wxImage blank(size, size);
            blank.InitAlpha();
            std::fill_n(blank.GetAlpha(), size * size, 0);
            picture = wxBitmapBundle::FromBitmap(wxBitmap(blank));
        }
        images.push_back(picture);
    }
    return images;
}

wxBitmapBundle MainFrame::loadIcon(const std::string& iconDir, const std::string& name, int size)
{
    // A missing or unreadable picture leaves a gap, never a message.
    wxLogNull quiet;
    std::error_code ec;
    const fs::path svg = fs::path(iconDir) / (name + ".svg");
    if (fs::is_regular_file(svg, ec)) {
        wxBitmapBundle bundle = wxBitmapBundle::FromSVGFile(Dialogs::fromPath(svg.string()), wxSize(size, size));
        if (bundle.IsOk())
            return bundle;
    }
    const fs::path png = fs::path(iconDir) / (name + ".png");
    if (fs::is_regular_file(png, ec)) {
        wxBitmap bitmap(Dialogs::fromPath(png.string()), wxBITMAP_TYPE_PNG);
        if (bitmap.IsOk())
            return wxBitmapBundle::FromBitmap(bitmap);
    }
    return {};
}

std::string MainFrame::userGuideAddress()
{
    // The guide in the language of the window (fr_FR, then fr), else the English one.
    const fs::path folder = fs::path(Paths::application_path()) / "ruvix" / "doc";
    std::string lang = catalogueLanguage();
    while (!lang.empty()) {
        const fs::path guide = folder / ("user-guide." + lang + ".html");
        std::error_code ec;
        if (fs::is_regular_file(guide, ec))
            return guide.string();
        const std::size_t cut = lang.find_last_of("@._");
        lang = cut == std::string::npos ? std::string() : lang.substr(0, cut);
    }
    return (folder / "user-guide.html").string();
}

MainFrame::MainFrame(wxWindow* parent, const std::string& iconDir, Settings settings)
    : wxFrame(parent, wxID_ANY, "RUVIX", wxDefaultPosition, wxDefaultSize,
              wxMINIMIZE_BOX | wxMAXIMIZE_BOX | wxRESIZE_BORDER | wxSYSTEM_MENU | wxCAPTION | wxCLOSE_BOX |
                  wxCLIP_CHILDREN),
      global_(std::move(settings))
{
    notebook1 = new wxToolbook(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxBK_TOP);
    notebook1->SetName("notebook1");
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(notebook1, 1, wxEXPAND);
    SetSizer(sizer);

    // Window icons: the program's picture at the sizes desktops ask for.
    wxIconBundle icons;
    for (int size : {64, 48, 32, 22, 16}) {
        wxBitmapBundle picture = loadIcon(iconDir, "ruvix", size);
        if (!picture.IsOk())
            picture = loadIcon(iconDir, "ruvix_" + std::to_string(size), size);
        if (picture.IsOk())
            icons.AddIcon(picture.GetIcon(wxSize(size, size)));
    }
    if (!icons.IsEmpty())
        SetIcons(icons);

    notebook1->SetImages(pageImages(iconDir, {"files", "video", "audio", "subtitles", "other", "help"}, kPageIcon));

    files_ = new FilesPanel(notebook1, global_);
    notebook1->AddPage(files_, pageLabel("MAIN"), true, MAIN);
    global_.files = files_;
    global_.showOnPages = [this] { reloadOptionPages(); };
    insertOptionPages();

    // "HELP" has no page of its own: an empty window that is never shown.
    help_ = new wxWindow(notebook1, wxID_ANY);
    notebook1->AddPage(help_, pageLabel("HELP"), false, HELP);
    notebook1->SetSelection(0);

    Accessible::nameFromLabels(this);
    Accessible::nameTools(notebook1->GetToolBar());

    showAllTools(notebook1->GetToolBar());
    wxSize size = sizer->GetMinSize();
    if (notebook1->GetToolBar())
        size.IncTo(wxSize(notebook1->GetToolBar()->GetBestSize().GetWidth(), 0));
    size += wxSize(20, 20);
    SetMinClientSize(size);
    // The size the user gave the window last time, never below what it needs.
    const WindowState::State remembered = WindowState::load();
    wxSize shown = size;
    shown.IncTo(wxSize(remembered.width, remembered.height));
    SetClientSize(shown);
    if (remembered.width <= 0) {
        // The first start shows every column of the list, whatever the language.
        Layout();
        const int missing = files_->list()->widthForEveryColumn() - files_->list()->GetClientSize().GetWidth();
        if (missing > 0)
            SetClientSize(shown + wxSize(missing, 0));
    }
    files_->list()->setColumnWidths(remembered.columns);
    // Where the user left it, if that place is on one of the screens now.
    if (remembered.position) {
        const wxPoint place(remembered.position->first, remembered.position->second);
        if (wxDisplay::GetFromPoint(place + wxPoint(40, 20)) != wxNOT_FOUND)
            Move(place);
    }
    if (remembered.maximized)
        Maximize();

    notebook1->Bind(wxEVT_TOOLBOOK_PAGE_CHANGING, &MainFrame::pageChanging, this);
    // The keyboard is never left on a hidden page or with a closed dialog.
    KeyboardFocus::followPages(notebook1);
    KeyboardFocus::returnAfterDialogs();
    Bind(wxEVT_CLOSE_WINDOW, &MainFrame::onCloseWindow, this);
    Bind(wxEVT_CHAR_HOOK, &MainFrame::onCharHook, this);
}

MainFrame::~MainFrame()
{
    // The pages go while the settings they refer to are still here, and
    // nothing reaches them once they are going.
    global_.files = nullptr;
    global_.pages = {};
    global_.showOnPages = nullptr;
    DestroyChildren();
}

MainFrame* MainFrame::create(wxWindow* parent, const std::string& iconDir, Settings settings)
{
    return new MainFrame(parent, iconDir, std::move(settings));
}

MainFrame* MainFrame::create(Settings settings, const std::vector<std::string>& files, std::function<void()> restart)
{
    MainFrame* frame = create(nullptr, Paths::getIconDir(), std::move(settings));
    frame->restart_ = std::move(restart);
    frame->Show();
    if (!files.empty())
        frame->addFilesFromList(files);
    // A configuration file that could not be read whole is shown as soon as
    // the window answers, before anything can be saved over it.
    const std::string damaged = GlobalSettings::damagedFileMessage();
    if (!damaged.empty())
        frame->CallAfter([frame, damaged] { Dialogs::warning(frame, Dialogs::fromUtf8(damaged)); });
    return frame;
}

void MainFrame::insertOptionPages()
{
    const Settings& settings = global_.value();
    OptionPages& pages = global_.pages;
    pages.video = new VideoPanel(notebook1, settings);
    notebook1->InsertPage(VIDEO, pages.video, pageLabel("VIDEO"), false, VIDEO);
    pages.audio = new AudioPanel(notebook1, settings);
    notebook1->InsertPage(AUDIO, pages.audio, pageLabel("AUDIO"), false, AUDIO);
    pages.subtitles = new SubtitlesPanel(notebook1, settings);
    notebook1->InsertPage(SUBTITLES, pages.subtitles, pageLabel("SUBTITLES"), false, SUBTITLES);
    pages.other = new OtherPanel(notebook1, settings);
    notebook1->InsertPage(MISC, pages.other, pageLabel("MISC"), false, MISC);
    pages.other->afterReset = [this] { restartAfterReset(); };
}

void MainFrame::restartAfterReset()
{
    reset_ = true;
    if (restart_)
        restart_();
    Close();
}

void MainFrame::reloadOptionPages()
{
    const int shown = notebook1->GetSelection();
    wxWindowUpdateLocker frozen(this);
    // The old pages go first, and nothing reaches them meanwhile.
    global_.pages = {};
    for (int page = VIDEO; page <= MISC; ++page)
        notebook1->DeletePage(VIDEO);
    insertOptionPages();
    for (int page = VIDEO; page <= MISC; ++page)
        Accessible::nameFromLabels(notebook1->GetPage(static_cast<std::size_t>(page)));
    if (shown != wxNOT_FOUND)
        notebook1->ChangeSelection(static_cast<std::size_t>(shown));
}

void MainFrame::addFilesFromList(const std::vector<std::string>& files)
{
    Dialogs::guard(this, [&] { files_->addFilesFromList(files); });
}

void MainFrame::receiveSources(const std::vector<std::string>& sources)
{
    if (IsIconized())
        Iconize(false);
    Show();
    Raise();
    Dialogs::guard(this, [&] { files_->dropFiles(sources); });
}

void MainFrame::pageChanging(wxBookCtrlEvent& event)
{
    // "HELP" never becomes the shown page: the page shown stays, and the guide opens.
    const int selection = event.GetSelection();
    if (selection == wxNOT_FOUND || notebook1->GetPage(static_cast<std::size_t>(selection)) != help_) {
        event.Skip();
        return;
    }
    event.Veto();
    CallAfter([this] { openUserGuide(); });
}

void MainFrame::openUserGuide()
{
    const std::string guide = userGuideAddress();
    Dialogs::guard(this, [&] {
        // The desktop's opener gets the path as one argument (paths may hold blanks);
        // without one, or when it finds no browser, the user learns where the guide is.
        Dialogs::openWithDesktop(
            this, guide,
            Dialogs::fromUtf8(format1(tr("No web browser could be started. The user guide is the file %s"), guide)));
    });
}

void MainFrame::onCloseWindow(wxCloseEvent& event)
{
    // A batch runs on this window's pages: closing asks as Abort does, and
    // after a Yes the window closes once the batch has stopped.
    if (GuiEncode::batchRunning() && event.CanVeto()) {
        event.Veto();
        files_->abortToClose();
        return;
    }
    rememberState();
    saveSettings();
    event.Skip();
}

void MainFrame::rememberState()
{
    WindowState::State state;
    state.maximized = IsMaximized();
    if (!state.maximized) {
        state.width = GetClientSize().GetWidth();
        state.height = GetClientSize().GetHeight();
        state.position = std::make_pair(GetPosition().x, GetPosition().y);
    }
    state.columns = files_->list()->columnWidths();
    state.preset = files_->presetToRemember();
    WindowState::save(state);
}

void MainFrame::showPage(int step)
{
    // The pages without "HELP", round and round.
    const int pages = HELP;
    const int current = notebook1->GetSelection();
    notebook1->SetSelection(((current == wxNOT_FOUND ? 0 : current) + step + pages) % pages);
}

void MainFrame::onCharHook(wxKeyEvent& event)
{
    const int key = event.GetKeyCode();
    const int mods = event.GetModifiers();
    if ((key == WXK_PAGEDOWN || key == WXK_NUMPAD_PAGEDOWN) && mods == wxMOD_CONTROL) {
        showPage(+1);
    } else if ((key == WXK_PAGEUP || key == WXK_NUMPAD_PAGEUP) && mods == wxMOD_CONTROL) {
        showPage(-1);
    } else if (key == WXK_TAB && mods == wxMOD_CONTROL) {
        showPage(+1);
    } else if (key == WXK_TAB && mods == (wxMOD_CONTROL | wxMOD_SHIFT)) {
        showPage(-1);
    } else if (key == WXK_ESCAPE && mods == wxMOD_NONE && files_->batchProgress()) {
        // Escape is Abort while a batch runs (it asks first).
        files_->batchProgress()->askAbort();
    } else if (key == WXK_F1 && mods == wxMOD_NONE) {
        openUserGuide();
    } else if (key == 'O' && mods == wxMOD_CONTROL) {
        notebook1->SetSelection(MAIN);
        files_->chooseFiles();
    } else if (key == 'A' && mods == wxMOD_CONTROL && notebook1->GetSelection() == MAIN &&
               !dynamic_cast<wxTextEntry*>(wxWindow::FindFocus())) {
        files_->selectAllRows();
    } else {
        event.Skip();
    }
}

void MainFrame::saveSettings()
{
    // What the user set on the pages sticks, saved or not before. After the
    // reset command the defaults come back instead: nothing is saved.
    if (reset_ || settingsSaved_)
        return;
    settingsSaved_ = true;
    Dialogs::guard(this, [this] { global_.saveOnClose(); });
}
